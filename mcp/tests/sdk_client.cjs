// Drives `vantrel-cli mcp` with the MCP TypeScript SDK's own client over stdio, the way an AI
// assistant does: the SDK negotiates, lists the tools, calls them (checking each structured result
// against the tool's output schema), follows progress and cancels a call. Nothing waits on a clock:
// each step waits for the message it is about.
//
// Usage: node sdk_client.cjs <vantrel-cli> <scratch folder>   (exit 0 when every check passed)
// Needs the package @modelcontextprotocol/sdk where require() finds it (NODE_PATH), as mcp-sdk/ pins it.
'use strict';

const fs = require('fs');
const path = require('path');
const assert = require('assert/strict');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

// A 16-bit PCM WAV of `frames` frames of `channels` channels, samples still to be written from byte 44.
function wavBuffer(rate, frames, channels) {
  const bytes = frames * 2 * channels;
  const data = Buffer.alloc(44 + bytes);
  data.write('RIFF', 0); data.writeUInt32LE(36 + bytes, 4); data.write('WAVE', 8);
  data.write('fmt ', 12); data.writeUInt32LE(16, 16); data.writeUInt16LE(1, 20); data.writeUInt16LE(channels, 22);
  data.writeUInt32LE(rate, 24); data.writeUInt32LE(rate * 2 * channels, 28); data.writeUInt16LE(2 * channels, 32);
  data.writeUInt16LE(16, 34); data.write('data', 36); data.writeUInt32LE(bytes, 40);
  return data;
}

function writeSine(file, rate, seconds) {
  const frames = Math.round(rate * seconds);
  const data = wavBuffer(rate, frames, 1);
  for (let i = 0; i < frames; ++i)
    data.writeInt16LE(Math.round(8000 * Math.sin(2 * Math.PI * 997 * i / rate)), 44 + i * 2);
  fs.writeFileSync(file, data);
}

// A 60-second stereo programme: a pulsed low chord, a brighter line and a little noise from a fixed
// generator, so that every run masters the same bytes.
function writeProgramme(file, rate, seconds) {
  const frames = Math.round(rate * seconds);
  const data = wavBuffer(rate, frames, 2);
  let seed = 12345;
  const noise = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 1073741824 - 1; };
  for (let i = 0; i < frames; ++i) {
    const t = i / rate;
    const beat = Math.exp(-8 * (t % 0.5));
    const chord = 0.25 * beat * (Math.sin(2 * Math.PI * 98 * t) + 0.6 * Math.sin(2 * Math.PI * 146.8 * t));
    const line = 0.08 * (0.6 + 0.4 * Math.sin(2 * Math.PI * 0.2 * t)) * Math.sin(2 * Math.PI * 660 * t);
    const left = chord + line + 0.02 * noise();
    const right = 0.9 * chord + line + 0.02 * noise();
    data.writeInt16LE(Math.round(32767 * Math.max(-1, Math.min(1, left))), 44 + i * 4);
    data.writeInt16LE(Math.round(32767 * Math.max(-1, Math.min(1, right))), 46 + i * 4);
  }
  fs.writeFileSync(file, data);
}

// Calls a long tool the way a client that times out on silence does: a 5-second timeout that every
// progress notification renews. Answers the result and, from the wire, the times (ms) of the call's
// progress notifications and of its answer.
async function patientCall(client, wire, name, args) {
  const from = wire.length;
  const sentAt = performance.now();
  const result = await client.callTool({ name, arguments: args }, undefined,
                                       { onprogress: () => {}, timeout: 5000, resetTimeoutOnProgress: true });
  const mine = wire.slice(from);
  const notes = mine.filter(m => m.message.method === 'notifications/progress');
  assert.ok(notes.length > 0, name + ': no progress');
  const token = notes[0].message.params.progressToken;
  assert.ok(notes.every(m => m.message.params.progressToken === token), name + ': another call\'s progress');
  const answer = mine.find(m => m.message.id === token && ('result' in m.message || 'error' in m.message));
  assert.ok(answer, name + ': no answer on the wire');
  return { result, sentAt, notes, answer };
}

// No silence of 2 s or more from the call to its answer (the reports come at most once a second, so
// the per mille must rise within every second that follows one); the per mille rises, stays within
// 1000 and reaches 1000 at most a second before a successful answer.
function checkPatience(name, call) {
  const { notes, answer, sentAt } = call;
  const times = [sentAt, ...notes.map(n => n.at), answer.at];
  const gaps = times.slice(1).map((t, i) => t - times[i]);
  const longest = Math.max(...gaps);
  assert.ok(longest < 2000, name + ': ' + Math.round(longest) + ' ms without a word, gaps ' +
            JSON.stringify(gaps.map(Math.round)));
  const values = notes.map(n => n.message.params.progress);
  for (let i = 1; i < values.length; ++i)
    assert.ok(values[i] >= values[i - 1], name + ': progress fell: ' + JSON.stringify(values));
  assert.ok(values.every(v => v >= 0 && v <= 1000 && notes[0].message.params.total === 1000), name);
  const whole = notes.find(n => n.message.params.progress === 1000);
  if (whole)
    assert.ok(answer.at - whole.at <= 1000, name + ': 1000 came ' + Math.round(answer.at - whole.at) + ' ms early');
  assert.equal(call.result.isError, false, name + ': ' + call.result.content[0].text);
}

async function main() {
  const [cli, scratch] = process.argv.slice(2);
  const song = path.join(scratch, 'song.wav');
  const longSong = path.join(scratch, 'long.wav');
  writeSine(song, 44100, 4);
  writeSine(longSong, 8000, 900);

  // Every message from the server, as it arrives and before the SDK handles it: the SDK runs its
  // progress handlers a moment later and drops those that come in one read with their result.
  const wire = [];
  const timed = [];
  const transport = new StdioClientTransport({ command: cli, args: ['mcp'], stderr: 'inherit' });
  let onFirstProgress = null;
  transport.onmessage = message => {
    wire.push(message);
    timed.push({ at: performance.now(), message });
    if (message.method === 'notifications/progress' && onFirstProgress) {
      onFirstProgress(message);
      onFirstProgress = null;
    }
  };
  const client = new Client({ name: 'vantrel-test', version: '1.0.0' });
  await client.connect(transport);

  assert.equal(client.getServerVersion().name, 'vantrel');
  assert.equal(client.getServerVersion().title, 'Mirrowen Vantrel');
  assert.match(client.getInstructions(), /^Mirrowen Vantrel, on this computer\./);
  await client.ping();

  const { tools } = await client.listTools();
  assert.deepEqual(tools.map(t => t.name).slice(0, 4),
                   ['measure_loudness', 'streaming_targets', 'loudness_curve', 'loudness_picture']);

  assert.deepEqual(tools.map(t => t.name),
                   ['measure_loudness', 'streaming_targets', 'loudness_curve', 'loudness_picture', 'master_audio',
                    'master_targets', 'check_mix', 'detect_tempo', 'match_reference']);

  // The master tools' results, which the SDK checks against their output schemas.
  const masterTargets = await client.callTool({ name: 'master_targets', arguments: {} });
  assert.equal(masterTargets.isError, false);
  assert.equal(masterTargets.structuredContent.targets.length, 21);
  const mastered = await client.callTool({ name: 'master_audio',
                                           arguments: { path: song, targets: ['spotify', 'dense'], damage: true } });
  assert.equal(mastered.isError, false, mastered.content[0].text);
  assert.deepEqual(mastered.structuredContent.masters.map(m => [m.target, path.basename(m.file)]),
                   [['spotify', 'song (Spotify).wav'], ['dense', 'song (Dense).wav']]);
  const matched = await client.callTool({ name: 'match_reference', arguments: { path: song, reference: song } });
  assert.equal(matched.isError, false, matched.content[0].text);
  assert.equal(typeof matched.structuredContent.masters[0].difference.lufs, 'number');
  const refusedMaster = await client.callTool({ name: 'master_audio', arguments: { path: song, targets: [1] } });
  assert.equal(refusedMaster.isError, true);
  assert.equal(refusedMaster.content[0].text, 'targets: names, as strings');

  const targets = await client.callTool({ name: 'streaming_targets', arguments: {} });
  assert.equal(targets.isError, false);
  assert.equal(targets.structuredContent.services.length, 9);

  const progress = [];
  const before = wire.length;
  const measured = await client.callTool({ name: 'measure_loudness', arguments: { paths: [song, 'rel.wav'] } },
                                         undefined, { onprogress: p => progress.push(p) });
  assert.equal(measured.isError, false);
  assert.equal(measured.structuredContent.tracks.length, 1);
  assert.equal(measured.structuredContent.failed[0].file, 'rel.wav');
  // On the wire: both notifications, with the call's token, then the result.
  const expected = [[0, 2, song], [1, 2, 'rel.wav']];
  const sent = wire.slice(before);
  assert.equal(sent.length, 3);
  const token = sent[0].params.progressToken;
  assert.deepEqual(sent.slice(0, 2).map(m => [m.method, m.params.progressToken]),
                   [['notifications/progress', token], ['notifications/progress', token]]);
  assert.deepEqual(sent.slice(0, 2).map(m => [m.params.progress, m.params.total, m.params.message]), expected);
  assert.equal(sent[2].id, token);
  // What the SDK handed on is the same sequence, less those it dropped at the end.
  const seen = progress.map(p => [p.progress, p.total, p.message]);
  assert.deepEqual(seen, expected.slice(0, seen.length));

  const curve = await client.callTool({ name: 'loudness_curve', arguments: { path: song, step_seconds: 0.5 } });
  assert.equal(curve.isError, false);
  assert.equal(curve.structuredContent.time_s.length, 8);

  const picture = await client.callTool({ name: 'loudness_picture', arguments: { path: song, width: 640, height: 300 } });
  assert.equal(picture.isError, false);
  assert.equal(picture.content[1].type, 'image');
  assert.equal(Buffer.from(picture.content[1].data, 'base64').subarray(0, 8).toString('hex'), '89504e470d0a1a0a');

  const refused = await client.callTool({ name: 'loudness_picture', arguments: { path: song, target: 'Spotify' } });
  assert.equal(refused.isError, true);
  assert.match(refused.content[0].text, /^target: none, spotify, /);

  // Cancelling a long measurement: the SDK sends notifications/cancelled when the first progress
  // arrives, and the server stays quiet about the call.
  const abort = new AbortController();
  onFirstProgress = () => abort.abort();
  const cancelledFrom = wire.length;
  const cancelled = client.callTool({ name: 'measure_loudness', arguments: { paths: Array(8).fill(longSong) } },
                                    undefined, { signal: abort.signal, onprogress: () => {} });
  await assert.rejects(cancelled);
  await client.ping();
  const after = await client.callTool({ name: 'streaming_targets', arguments: {} });
  assert.equal(after.isError, false);
  // Calls run one at a time, so an answer to the cancelled call would have come before this one.
  const cancelledId = wire[cancelledFrom].params.progressToken;
  assert.ok(!wire.slice(cancelledFrom).some(m => m.id === cancelledId && ('result' in m || 'error' in m)));

  // The long tools keep a client that times out after 5 s of silence waiting until they answer.
  const programme = path.join(scratch, 'programme.wav');
  writeProgramme(programme, 44100, 60);
  checkPatience('master_audio', await patientCall(client, timed, 'master_audio', { path: programme, targets: ['cd'] }));
  checkPatience('check_mix', await patientCall(client, timed, 'check_mix', { path: programme }));
  checkPatience('match_reference',
                await patientCall(client, timed, 'match_reference', { path: programme, reference: song }));

  await client.close();
  console.log('sdk client: every check passed');
}

main().catch(error => {
  console.error('sdk client:', error && error.stack || error);
  process.exit(1);
});
