/**
 * Console forwarding: copies the page's tagged console lines, and every uncaught error and
 * unhandled rejection, into the host's log, where they are written with the source "webview" and
 * scrubbed. Only lines that begin with a known area tag keep their text; an untagged warning or
 * error becomes a fixed withheld line and an untagged info line is dropped, so that text nobody
 * marked never reaches the log file. Every part after the head is wrapped in isolates, so the
 * scrubber sees (and replaces) any name it carries.
 */
import { isolateName } from "../../native/isolate";
import { transport, type LogLevel } from "../../native/transport";
import { afterFirstFrame } from "../boot/firstFrame";
import { attachBootSink } from "../../sync/bootMarks";

const INFO_TAGS = ["[sync]", "[registry]", "[secrets]", "[crdt-gc]", "[boot]", "[pictures]", "[updater]"];
const WARN_TAGS = [
  "[sync]", "[registry]", "[bridge]", "[bridge:", "[secrets]", "[crdt-gc]", "[attachments]", "[pictures]",
  "[watcher]", "[index]", "[auth]", "[api]", "[mcp]", "[presence]", "[vault-sync]", "[uncaught]",
  "[unhandled-rejection]", "[ErrorBoundary", "[vault]", "[vaultDocStore]", "[upload]", "[versions]",
  "[checkpoint]", "[checkpoints]", "[locks]", "[graph]", "[deeplink]", "[window]", "[properties]", "[seed]",
  "[import]", "[updater]", "[worker]",
]; // prettier-ignore

const MAX_LINE = 1500;
const MAX_FRAMES = 5;

type Sink = (level: LogLevel, line: string) => void;

function isolateDeep(value: unknown): unknown {
  if (typeof value === "string") return isolateName(value);
  if (Array.isArray(value)) return value.map(isolateDeep);
  if (value !== null && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, isolateDeep(v)]));
  }
  return value;
}

function textOf(value: unknown): string {
  if (value instanceof Error) return `${value.name}: ${isolateName(value.message)}`;
  if (typeof value === "string") return isolateName(value);
  try {
    const json = JSON.stringify(isolateDeep(value));
    return json === undefined ? "[unprintable]" : json;
  } catch {
    return "[unprintable]";
  }
}

/** The line a console call forwards, or null when it forwards nothing. */
export function forwardedLine(level: LogLevel, args: unknown[]): string | null {
  const head = typeof args[0] === "string" ? args[0] : "";
  const tags = level === "info" ? INFO_TAGS : WARN_TAGS;
  if (!tags.some((tag) => head.startsWith(tag))) return level === "info" ? null : `[foreign] ${level} withheld`;
  return [head, ...args.slice(1).map(textOf)].join(" ").slice(0, MAX_LINE);
}

const V8_FRAME = /^\s*at (?:(.+?) \()?(.+?):(\d+):(\d+)\)?$/;
const GECKO_FRAME = /^(.*)@(.+?):(\d+):(\d+)$/;

function frames(stack: string): string[] {
  const out: string[] = [];
  for (const line of stack.split("\n")) {
    const match = V8_FRAME.exec(line) ?? GECKO_FRAME.exec(line);
    if (match === null) continue;
    const [, fn, file, row, column] = match;
    const bare = file.replace(/[?#].*$/, "").replace(/^.*\//, "");
    out.push(`    at ${fn ? fn : "<anonymous>"} (${bare}:${row}:${column})`);
    if (out.length === MAX_FRAMES) break;
  }
  return out;
}

/** The line of an uncaught error or an unhandled rejection. */
export function errorLine(tag: "uncaught" | "unhandled-rejection", value: unknown): string {
  if (!(value instanceof Error)) return `[${tag}] ${isolateName(String(value))}`.slice(0, MAX_LINE);
  const head = `[${tag}] ${value.name}: ${isolateName(value.message)}`;
  return [head, ...frames(value.stack ?? "")].join("\n").slice(0, MAX_LINE);
}

interface ConsoleLike {
  log(...args: unknown[]): void;
  info(...args: unknown[]): void;
  warn(...args: unknown[]): void;
  error(...args: unknown[]): void;
}

/**
 * Wraps the console's methods so that each still writes to the console first and then forwards
 * its line; hooks the window's error and rejection events; then forwards the boot lines kept so
 * far. A forwarding failure is ignored.
 */
export function installConsoleForwarding(
  sink: Sink,
  target: ConsoleLike = console,
  events: Pick<Window, "addEventListener"> = window,
  bootLines: string[] = [],
): void {
  const send = (level: LogLevel, line: string | null) => {
    if (line === null) return;
    try {
      sink(level, line);
    } catch {
      // The log is best effort.
    }
  };
  const wrap = (method: keyof ConsoleLike, level: LogLevel) => {
    const own = target[method].bind(target);
    target[method] = (...args: unknown[]) => {
      own(...args);
      send(level, forwardedLine(level, args));
    };
  };
  wrap("log", "info");
  wrap("info", "info");
  wrap("warn", "warn");
  wrap("error", "error");
  events.addEventListener("error", (event) => {
    const e = event as ErrorEvent;
    send("error", errorLine("uncaught", e.error ?? e.message));
  });
  events.addEventListener("unhandledrejection", (event) => {
    send("error", errorLine("unhandled-rejection", (event as PromiseRejectionEvent).reason));
  });
  for (const line of bootLines) send("info", forwardedLine("info", [line]));
}

/**
 * Starts forwarding to the host's log through the page's transport; the lines of the start are held
 * until the first screen has been painted (each is a request of its own) and then sent in order.
 * The boot marks taken before it started are handed over first; later marks reach the log as the
 * console lines they also are.
 */
export function startConsoleForwarding(): void {
  const bootLines: string[] = [];
  let installed = false;
  attachBootSink((line) => {
    if (!installed) bootLines.push(line);
  });
  const toHost: Sink = (level, line) =>
    void transport()
      .log(level, line)
      .catch(() => {});
  let held: [LogLevel, string][] | null = [];
  afterFirstFrame(() => {
    const lines = held ?? [];
    held = null;
    for (const [level, line] of lines) toHost(level, line);
  });
  installConsoleForwarding(
    (level, line) => (held === null ? toHost(level, line) : void held.push([level, line])),
    console,
    window,
    bootLines,
  );
  installed = true;
}
