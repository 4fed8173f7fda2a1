/**
 * Boot marks: a performance mark `context:boot:<name>` and the log line "[boot] <name> +<ms>ms",
 * measured from when this module loaded; the first is preceded by the web view's own start.
 */
const started = performance.now();
let first = true;

export function bootMark(name: string): void {
  const ms = Math.round(performance.now() - started);
  if (first) {
    first = false;
    console.info(`[boot] webview-start +${Math.round(started)}ms (timeOrigin ${Math.round(performance.timeOrigin)})`);
  }
  try {
    performance.mark(`context:boot:${name}`);
  } catch {
    // A mark that cannot be recorded still has its log line.
  }
  console.info(`[boot] ${name} +${ms}ms`);
}
