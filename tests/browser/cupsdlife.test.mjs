// The private cupsd of the printing tests lives as long as the test file
// that started it: once that has ended, having passed or failed, or been
// killed, neither the cupsd nor its fixture still runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { exited, missingTools, privateHome, startProcess, until, useBrowser } from './zebsrv.mjs';

const missing = missingTools('cupsd');
useBrowser({ skip: true });

// The command lines of the processes that name `folder`.
function running(folder) {
  const lines = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
      if (cmd.includes(folder)) lines.push(`${pid}: ${cmd}`);
    } catch {
      // ended meanwhile
    }
  }
  return lines;
}

const owner = join(new URL('.', import.meta.url).pathname, 'cupsdlife', 'owner.mjs');

for (const { end, code, signal } of [
  { end: 'pass', code: 0, signal: null },
  { end: 'fail', code: 1, signal: null },
  { end: 'kill', code: null, signal: 'SIGKILL' },
]) {
  test(`the private cupsd ends with its test: ${end}`, { skip: missing.length ? 'cupsd missing' : false }, async () => {
    const home = privateHome(`cupsdlife-${end}-`);
    // A test file of its own, run as a person runs one (its report in TAP).
    const env = { ...process.env, ZEB_WORK_DIR: home };
    delete env.NODE_TEST_CONTEXT;
    const { child, lines: out } = await startProcess(process.execPath, [owner], { env },
      (lines) => lines.includes('cupsd ready'));
    assert.ok(running(home).some((cmd) => /\/cupsd /.test(cmd)), 'the cupsd runs while its test does');

    if (end === 'kill') child.kill('SIGKILL');
    else child.stdin.end(`${end}\n`);
    assert.ok(await exited(child, 90000), 'the owner ends');
    assert.deepEqual([child.exitCode, child.signalCode], [code, signal], out.join('\n'));
    // A killed test cannot wait for its cupsd: the fixture sees its input
    // end and stops it on its own.
    try {
      if (end === 'kill') await until(() => running(home).length === 0, 30000, 100);
      assert.deepEqual(running(home), [], 'nothing the test started still runs');
    } finally {
      for (const line of running(home)) {
        try { process.kill(Number.parseInt(line, 10), 'SIGKILL'); } catch { /* ended meanwhile */ }
      }
    }
  });
}
