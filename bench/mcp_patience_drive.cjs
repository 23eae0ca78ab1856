// A client that times out after 5 s of silence, as the MCP SDK's does with a timeout renewed by
// progress, drives `vantrel-cli mcp` on two cores beside a load of its own making: a master_audio
// call of one generated programme for several targets. Prints every progress report (ms from the
// call, per mille), the longest silence, the last report before the answer, and whether the call
// timed out.
//
//   NODE_PATH=mcp-sdk/node_modules node bench/mcp_patience_drive.cjs build/vantrel-cli <scratch folder> \
//       [seconds=180] [targets=cd,spotify,dense,club] [cores=0-1] [load=2] [tool=master_audio]
//
// Exits 0 when the call was answered without a timeout and its last report before the answer is at
// least 900 per mille; 1 otherwise. tool may also be match_reference (the programme its own
// reference), check_mix, or precise (master_audio with "precise": true).
'use strict';

const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

// A stereo 16-bit programme: a pulsed low chord, a brighter line swelling slowly and a little noise
// from a fixed generator, with a louder second half, so that every run masters the same bytes.
function writeProgramme(file, rate, seconds) {
  const frames = Math.round(rate * seconds);
  const bytes = frames * 4;
  const data = Buffer.alloc(44 + bytes);
  data.write('RIFF', 0); data.writeUInt32LE(36 + bytes, 4); data.write('WAVE', 8);
  data.write('fmt ', 12); data.writeUInt32LE(16, 16); data.writeUInt16LE(1, 20); data.writeUInt16LE(2, 22);
  data.writeUInt32LE(rate, 24); data.writeUInt32LE(rate * 4, 28); data.writeUInt16LE(4, 32);
  data.writeUInt16LE(16, 34); data.write('data', 36); data.writeUInt32LE(bytes, 40);
  let seed = 12345;
  const noise = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 1073741824 - 1; };
  for (let i = 0; i < frames; ++i) {
    const t = i / rate;
    const lift = t < seconds / 2 ? 1 : 1.6;
    const beat = Math.exp(-8 * (t % 0.5));
    const chord = 0.25 * lift * beat * (Math.sin(2 * Math.PI * 98 * t) + 0.6 * Math.sin(2 * Math.PI * 146.8 * t));
    const line = 0.08 * (0.6 + 0.4 * Math.sin(2 * Math.PI * 0.2 * t)) * Math.sin(2 * Math.PI * 660 * t);
    const left = chord + line + 0.02 * noise();
    const right = 0.9 * chord + line + 0.02 * noise();
    data.writeInt16LE(Math.round(32767 * Math.max(-1, Math.min(1, left))), 44 + i * 4);
    data.writeInt16LE(Math.round(32767 * Math.max(-1, Math.min(1, right))), 46 + i * 4);
  }
  fs.writeFileSync(file, data);
}

// `count` processes that spin on the given cores until killed, or until this process is gone.
function startLoad(cores, count) {
  const spinners = [];
  const spin = `for (let i = 1; ; ++i) if (i % 50000000 === 0 && process.ppid !== ${process.pid}) process.exit(0);`;
  for (let i = 0; i < count; ++i)
    spinners.push(spawn('taskset', ['-c', cores, process.execPath, '-e', spin], { stdio: 'ignore' }));
  return spinners;
}

async function drive(cli, scratch, seconds, targets, cores, load, tool) {
  const programme = path.join(scratch, 'programme.wav');
  if (!fs.existsSync(programme))
    writeProgramme(programme, 44100, seconds);
  const outDir = fs.mkdtempSync(path.join(scratch, 'out-'));

  const timed = [];
  const transport = new StdioClientTransport({ command: 'taskset', args: ['-c', cores, cli, 'mcp'], stderr: 'inherit' });
  transport.onmessage = message => timed.push({ at: performance.now(), message });
  const client = new Client({ name: 'vantrel-patience', version: '1.0.0' });
  await client.connect(transport);

  const spinners = startLoad(cores, load);
  const args = tool === 'check_mix' ? { path: programme }
             : tool === 'match_reference' ? { path: programme, reference: programme, out_dir: outDir }
             : tool === 'precise' ? { path: programme, targets, out_dir: outDir, precise: true }
             : { path: programme, targets, out_dir: outDir };
  const from = timed.length;
  const sentAt = performance.now();
  let result = null;
  let failure = null;
  try {
    result = await client.callTool({ name: tool === 'precise' ? 'master_audio' : tool, arguments: args }, undefined,
                                   { onprogress: () => {}, timeout: 5000, resetTimeoutOnProgress: true });
  } catch (error) {
    failure = error;
  }
  const endedAt = performance.now();
  for (const spinner of spinners)
    spinner.kill('SIGKILL');

  const mine = timed.slice(from);
  const notes = mine.filter(m => m.message.method === 'notifications/progress');
  const answer = mine.find(m => 'result' in m.message || 'error' in m.message);
  const answerAt = answer ? answer.at : endedAt;
  const times = [sentAt, ...notes.map(n => n.at), answerAt];
  const gaps = times.slice(1).map((t, i) => t - times[i]);
  const longest = Math.max(...gaps);
  const last = notes.length > 0 ? notes[notes.length - 1].message.params.progress : -1;
  const beforeAnswer = notes.filter(n => n.message.params.progress < 1000);
  const lastRunning = beforeAnswer.length > 0 ? beforeAnswer[beforeAnswer.length - 1].message.params.progress : -1;
  for (const n of notes)
    console.log(`${Math.round(n.at - sentAt)} ms  ${n.message.params.progress}  ${n.message.params.message || ''}`);
  console.log(`answer at ${Math.round(answerAt - sentAt)} ms; ${failure ? 'FAILED: ' + failure.message : 'answered'}` +
              (result && result.isError ? ' (error result: ' + result.content[0].text.slice(0, 200) + ')' : ''));
  console.log(`longest silence ${Math.round(longest)} ms; last report ${last}; last report below 1000 ${lastRunning}`);
  await client.close();
  fs.rmSync(outDir, { recursive: true, force: true });
  return { failure, result, longest, last, lastRunning, notes, sentAt, answerAt };
}

module.exports = { drive, writeProgramme, startLoad };

if (require.main === module) {
  const [cli, scratch, seconds, targets, cores, load, tool] = process.argv.slice(2);
  drive(cli, scratch, Number(seconds || 180), (targets || 'cd,spotify,dense,club').split(','), cores || '0-1',
        Number(load || 2), tool || 'master_audio')
    .then(r => process.exit(!r.failure && r.result && !r.result.isError && r.lastRunning >= 900 ? 0 : 1))
    .catch(error => { console.error(error); process.exit(1); });
}
