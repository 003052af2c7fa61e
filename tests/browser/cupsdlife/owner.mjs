// A test file that owns the private cupsd, for cupsdlife.test.mjs: its one
// test starts the cupsd in ZEB_WORK_DIR, prints "cupsd ready", then reads a
// line on stdin and passes if it is "pass", else fails. Its processes end as
// every browser test's do (useBrowser's after hook).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { useBrowser } from '../zebsrv.mjs';
import { startCupsd } from '../printing.mjs';

useBrowser({ skip: true });

test('a test that owns the private cupsd', async () => {
  await startCupsd(join(process.env.ZEB_WORK_DIR, 'cups'));
  console.log('cupsd ready');
  const input = createInterface({ input: process.stdin });
  const [outcome] = await once(input, 'line');
  input.close();
  assert.equal(outcome, 'pass');
});
