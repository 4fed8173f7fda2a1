/**
 * The once-only start-up timeline of the page: each named mark is taken once, as a performance mark
 * and a "[boot]" line on the console and, once attached, in the sink (lines taken before it attaches
 * are handed over then). Times count from when this module loaded, early in the page's main module;
 * the first line says how long after the navigation's start that was.
 */

type Sink = (line: string) => void;

const started = performance.now();

const marked = new Set<string>();
let early: string[] = [];
let sink: Sink | null = null;

function emit(line: string): void {
  console.info(line);
  if (sink !== null) sink(line);
  else early.push(line);
}

/** Takes the start-up mark `name` once per page. */
export function bootMark(name: string): void {
  if (marked.has(name)) return;
  const ms = Math.round(performance.now() - started);
  if (marked.size === 0) {
    emit(`[boot] webview-start +${Math.round(started)}ms (timeOrigin ${Math.round(performance.timeOrigin)})`);
  }
  marked.add(name);
  try {
    performance.mark(`context:boot:${name}`);
  } catch {
    // A platform without user timing still gets the line.
  }
  emit(`[boot] ${name} +${ms}ms`);
}

/** Sends every later mark's line to `next`, after the lines taken so far. */
export function attachBootSink(next: Sink): void {
  sink = next;
  const lines = early;
  early = [];
  for (const line of lines) next(line);
}
