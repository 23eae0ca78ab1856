// A client that gives up after 5 s without a word, as the MCP SDK's own client does with a timeout
// that progress renews, masters a 3-minute programme for four targets through `vantrel-cli mcp`
// held to two processors beside a load of its own making there: the call must be answered, never
// time out, and end its bar near its end (the last report before the answer, and the last running
// one, at least 900 per mille).
//
// Usage: node sdk_patience.cjs <vantrel-cli> <scratch folder>
// The SDK is the one mcp-sdk/package-lock.json pins (setup.sh installs it in mcp-sdk/node_modules);
// VANTREL_MCP_SDK_PATH may name another node_modules folder that holds it. The two processors are
// the first two this process may run on (on a computer of 8: 0-1), or VANTREL_PATIENCE_CORES.
// Exit 0 when every check passed, 77 (skipped) when the SDK is missing outside CI, else 1.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const Module = require('module');

function sdkModules() {
  const pinned = path.join(__dirname, '..', '..', 'mcp-sdk', 'node_modules');
  const holds = folder => folder && fs.existsSync(path.join(folder, '@modelcontextprotocol', 'sdk', 'package.json'));
  if (holds(pinned))
    return pinned;
  const given = process.env.VANTREL_MCP_SDK_PATH;
  return holds(given) ? given : null;
}

// The first two processors of this process's own, as `taskset -p` tells them.
function twoCores() {
  if (process.env.VANTREL_PATIENCE_CORES)
    return process.env.VANTREL_PATIENCE_CORES;
  const { execFileSync } = require('child_process');
  const listed = execFileSync('taskset', ['-cp', String(process.pid)], { encoding: 'utf8' });
  const cores = [];
  for (const part of listed.slice(listed.lastIndexOf(':') + 1).trim().split(',')) {
    const [from, to] = part.split('-').map(Number);
    for (let c = from; c <= (to === undefined ? from : to) && cores.length < 2; ++c)
      cores.push(c);
  }
  return cores.join(',');
}

async function main() {
  const [cli, scratch] = process.argv.slice(2);
  const modules = sdkModules();
  if (!modules) {
    const said = 'sdk patience: @modelcontextprotocol/sdk is not installed in mcp-sdk/node_modules (setup.sh runs npm ci there)';
    console.error(said);
    process.exit(process.env.CI ? 1 : 77);
  }
  process.env.NODE_PATH = modules;
  Module._initPaths();
  const { drive } = require('../../bench/mcp_patience_drive.cjs');

  const folder = fs.mkdtempSync(path.join(scratch || os.tmpdir(), 'patience-'));
  try {
    const cores = twoCores();
    console.log(`sdk patience: vantrel-cli mcp and a load of two spinners on processors ${cores}`);
    const r = await drive(cli, folder, 180, ['cd', 'spotify', 'dense', 'club'], cores, 2, 'master_audio');
    const failures = [];
    if (r.failure)
      failures.push('the call failed: ' + r.failure.message);
    else if (!r.result || r.result.isError)
      failures.push('the call answered an error: ' + (r.result ? r.result.content[0].text : 'none'));
    if (r.last < 900)
      failures.push(`the last report before the answer is ${r.last} per mille`);
    if (r.lastRunning < 900)
      failures.push(`the last running report is ${r.lastRunning} per mille`);
    const values = r.notes.map(n => n.message.params.progress);
    if (values.some((v, i) => i > 0 && v <= values[i - 1] && v !== 0))
      failures.push('the per mille did not rise: ' + JSON.stringify(values));
    if (failures.length > 0) {
      // Not process.exit: the scratch folder goes first.
      console.error('sdk patience: ' + failures.join('; '));
      process.exitCode = 1;
      return;
    }
    console.log('sdk patience: every check passed');
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().catch(error => {
  console.error('sdk patience:', error && error.stack || error);
  process.exit(1);
});
