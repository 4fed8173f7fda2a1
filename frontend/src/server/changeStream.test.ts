// @vitest-environment node
// The change stream over a fetch played by the test: each request gets a body the test writes
// into, ends or leaves silent; the clock is Vitest's.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { onAccessChanged, openChangeStream, tellAccessChanged } from "./changeStream";

interface Call {
  url: string;
  headers: Record<string, string>;
  write(text: string): void;
  end(): void;
  aborted: boolean;
}

function fakeServer(answer: (n: number) => "stream" | "refuse" | "fail" = () => "stream") {
  const calls: Call[] = [];
  const fetchImpl = (async (url: string, init: RequestInit) => {
    const kind = answer(calls.length);
    let control!: ReadableStreamDefaultController<Uint8Array>;
    const body = new ReadableStream<Uint8Array>({ start: (c) => void (control = c) });
    const call: Call = {
      url,
      headers: init.headers as Record<string, string>,
      write: (text) => control.enqueue(new TextEncoder().encode(text)),
      end: () => control.close(),
      aborted: false,
    };
    init.signal?.addEventListener("abort", () => {
      call.aborted = true;
      try {
        control.error(new Error("aborted"));
      } catch {
        // Already closed.
      }
    });
    calls.push(call);
    if (kind === "fail") throw new TypeError("Failed to fetch");
    if (kind === "refuse") return new Response("no", { status: 503 });
    return new Response(body, { status: 200 });
  }) as unknown as typeof fetch;
  return { calls, fetchImpl };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

function open(server: ReturnType<typeof fakeServer>, token: () => string | null = () => "tok") {
  const changes: number[] = [];
  const states: boolean[] = [];
  let heard = 0;
  const stop = openChangeStream({
    serverUrl: () => "http://127.0.0.1:9/",
    token,
    onChange: () => changes.push(Date.now()),
    onState: (up) => states.push(up),
    onHeard: () => void (heard += 1),
    fetchImpl: server.fetchImpl,
  });
  return { stop, changes, states, heard: () => heard };
}

describe("change stream", () => {
  test("asks with the token, reads events split over chunks and line ends of every kind, ignores data", async () => {
    const server = fakeServer();
    const s = open(server);
    await flush();
    expect(server.calls[0]!.url).toBe("http://127.0.0.1:9/api/me/changes");
    expect(server.calls[0]!.headers).toEqual({ Authorization: "Bearer tok", Accept: "text/event-stream" });
    const c = server.calls[0]!;
    c.write("event: ready\r");
    c.write("\n\r\n");
    c.write('event:access\rdata: {"x":1}\r\r: comment\n\nevent: other\n\n');
    c.write("event:  access  \n\n");
    await flush();
    expect(s.states).toEqual([true]);
    expect(s.changes).toHaveLength(2);
    expect(s.heard()).toBe(4);
    s.stop();
    expect(s.states).toEqual([true, false]);
    expect(c.aborted).toBe(true);
  });

  test("silence aborts after 70 s; failures back off 2, 5, 15 s and a ready resets the back-off", async () => {
    const server = fakeServer((n) => (n === 1 || n === 2 ? "fail" : "stream"));
    const s = open(server);
    await flush();
    await vi.advanceTimersByTimeAsync(69_999);
    expect(server.calls[0]!.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(server.calls[0]!.aborted).toBe(true);
    // Retry after 2 s (fails), then 5 s (fails), then 15 s.
    const at: number[] = [];
    const start = Date.now();
    for (let i = 0; i < 30 && server.calls.length < 4; i++) {
      const before = server.calls.length;
      await vi.advanceTimersByTimeAsync(1000);
      if (server.calls.length > before) at.push(Date.now() - start);
    }
    expect(at).toEqual([2000, 7000, 22000]);
    // That one says ready, then ends: the next wait is 2 s again.
    server.calls[3]!.write("event: ready\n\n");
    await flush();
    server.calls[3]!.end();
    await flush();
    await vi.advanceTimersByTimeAsync(1999);
    expect(server.calls).toHaveLength(4);
    await vi.advanceTimersByTimeAsync(1);
    expect(server.calls).toHaveLength(5);
    s.stop();
  });

  test("signed-out, a refused answer and a missing token wait before the next attempt", async () => {
    const server = fakeServer((n) => (n === 1 ? "refuse" : "stream"));
    let token: string | null = "tok";
    const s = open(server, () => token);
    await flush();
    server.calls[0]!.write("event: signed-out\n\n");
    server.calls[0]!.end();
    await flush();
    await vi.advanceTimersByTimeAsync(59_999);
    expect(server.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(server.calls).toHaveLength(2); // refused: 60 s again
    token = null;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(server.calls).toHaveLength(2);
    token = "tok";
    await vi.advanceTimersByTimeAsync(2000);
    expect(server.calls).toHaveLength(3);
    s.stop();
    s.stop();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(server.calls).toHaveLength(3);
  });
});

test("access listeners hear each change; a throwing one is logged and the others still hear", () => {
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  const heard: string[] = [];
  const off1 = onAccessChanged(() => {
    throw new Error("boom");
  });
  const off2 = onAccessChanged((key) => heard.push(key));
  tellAccessChanged("srv|u1");
  off2();
  tellAccessChanged("srv|u2");
  off1();
  expect(heard).toEqual(["srv|u1"]);
  expect(warn).toHaveBeenCalledWith("[access] a listener failed", expect.any(Error));
  warn.mockRestore();
});
