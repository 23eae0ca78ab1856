// A long tool call on a long source to `vantrel-cli mcp`, cancelled while it runs: when its first
// running report came, and how long after the cancel the next call is answered.
//
//   node bench/mcp_long_cancel_drive.cjs build/vantrel-cli <long file> [tool=master_audio] [cancel_after_ms=3000]
//
// tool: master_audio (target spotify), match_reference (the file its own reference) or check_mix.
// Masters go to a temporary folder, removed at the end. Prints the times in ms; exits 0.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');

function drive(cli, file, tool, cancelAfter) {
  return new Promise((resolve, reject) => {
    const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'long-cancel-'));
    const server = spawn(cli, ['mcp'], { stdio: ['pipe', 'pipe', 'inherit'] });
    let buffered = '';
    const waiting = new Map();
    const notes = [];
    server.stdout.on('data', chunk => {
      buffered += chunk;
      let at;
      while ((at = buffered.indexOf('\n')) >= 0) {
        const line = buffered.slice(0, at);
        buffered = buffered.slice(at + 1);
        if (!line.trim())
          continue;
        const message = JSON.parse(line);
        if (message.method === 'notifications/progress')
          notes.push({ at: performance.now(), params: message.params });
        else if (waiting.has(message.id)) {
          waiting.get(message.id)(message);
          waiting.delete(message.id);
        }
      }
    });
    const send = message => server.stdin.write(JSON.stringify(message) + '\n');
    const ask = (id, method, params) => new Promise(done => { waiting.set(id, done); send({ jsonrpc: '2.0', id, method, params }); });

    (async () => {
      await ask(1, 'initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'drive', version: '1' } });
      send({ jsonrpc: '2.0', method: 'notifications/initialized' });
      const args = tool === 'check_mix' ? { path: file }
                 : tool === 'match_reference' ? { path: file, reference: file, out_dir: outDir }
                 : { path: file, targets: ['spotify'], out_dir: outDir };
      const sentAt = performance.now();
      let answeredLong = false;
      ask(2, 'tools/call', { name: tool, arguments: args, _meta: { progressToken: 'long' } }).then(() => { answeredLong = true; });
      await new Promise(done => setTimeout(done, cancelAfter));
      const cancelAt = performance.now();
      send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 2 } });
      await ask(3, 'tools/call', { name: 'master_targets', arguments: {} });
      const nextAt = performance.now();
      const running = notes.filter(n => n.params.progress > 0);
      console.log(`${tool}: first report ${notes.length ? Math.round(notes[0].at - sentAt) : -1} ms, first running report ` +
                  `${running.length ? Math.round(running[0].at - sentAt) : -1} ms; cancel at ${Math.round(cancelAt - sentAt)} ms; ` +
                  `next answer ${Math.round(nextAt - cancelAt)} ms after the cancel; cancelled call answered: ${answeredLong}`);
      server.stdin.end();
      server.on('exit', () => {
        const left = fs.readdirSync(outDir);
        fs.rmSync(outDir, { recursive: true, force: true });
        resolve({ firstRunning: running.length ? running[0].at - sentAt : -1, latency: nextAt - cancelAt, left });
      });
    })().catch(reject);
  });
}

module.exports = { drive };

if (require.main === module) {
  const [cli, file, tool, cancelAfter] = process.argv.slice(2);
  drive(cli, file, tool || 'master_audio', Number(cancelAfter || 3000))
    .then(() => process.exit(0))
    .catch(error => { console.error(error); process.exit(1); });
}
