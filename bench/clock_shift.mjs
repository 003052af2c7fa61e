// Loaded with `node --import`: moves this process's epoch clock
// (performance.timeOrigin, so timeOrigin + performance.now()) by
// ZEB_CLOCK_SHIFT_MS milliseconds (default -200), as when the wall clock is
// adjusted between the start of this process and the browser's. A benchmark
// that compares its times with the page's must come out the same.
const shift = Number(process.env.ZEB_CLOCK_SHIFT_MS ?? -200);
if (!Number.isFinite(shift)) throw new Error(`ZEB_CLOCK_SHIFT_MS is not a number: ${process.env.ZEB_CLOCK_SHIFT_MS}`);
const origin = performance.timeOrigin + shift;
Object.defineProperty(performance, 'timeOrigin', { value: origin, enumerable: true, configurable: true });
