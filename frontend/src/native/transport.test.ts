import { describe, expect, it, onTestFinished, vi } from "vitest";
import {
  BUSY_RETRIES,
  createTransport,
  inWindowDoor,
  invoke,
  listen,
  NO_HOST,
  retryAfterMs,
  transport,
  useTransport,
  type EventSourceLike,
  type TransportEnvironment,
  WINDOW_EVENT_HOOK,
} from "./transport";

type Call = { url: string; init: RequestInit };

function answer(status: number, body: string | Uint8Array, type: string): Response {
  return new Response(body as BodyInit, { status, headers: { "Content-Type": type } });
}

class FakeEventSource implements EventSourceLike {
  static made: FakeEventSource[] = [];
  readonly listeners = new Map<string, Set<(event: { data: string }) => void>>();
  constructor(readonly url: string) {
    FakeEventSource.made.push(this);
  }
  addEventListener(type: string, listener: (event: { data: string }) => void) {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
  }
  removeEventListener(type: string, listener: (event: { data: string }) => void) {
    this.listeners.get(type)?.delete(listener);
  }
  close() {}
  send(type: string, data: string) {
    for (const l of this.listeners.get(type) ?? []) l({ data });
  }
}

function environment(href: string, reply: (call: Call) => Response) {
  const calls: Call[] = [];
  const replaced: string[] = [];
  const url = new URL(href);
  const env: TransportEnvironment = {
    location: { protocol: url.protocol, origin: url.protocol === "tavlen:" ? "tavlen://localhost" : url.origin, href },
    history: { replaceState: (_d, _u, to) => replaced.push(String(to)) },
    fetch: (async (input: RequestInfo | URL, init?: RequestInit) => {
      const call = { url: String(input), init: init ?? {} };
      calls.push(call);
      return reply(call);
    }) as typeof fetch,
    EventSource: FakeEventSource,
    host: {},
  };
  return { env, calls, replaced };
}

describe("the serve door", () => {
  it("takes the token from the first address, drops it from the address bar and sends it as a bearer", async () => {
    const { env, calls, replaced } = environment("http://127.0.0.1:4000/?token=s3cret&x=1#top", () =>
      answer(200, '{"ok":true}', "application/json"),
    );
    const t = createTransport(env);
    expect(t.door).toBe("serve");
    expect(replaced).toEqual(["/?x=1#top"]);
    expect(await t.invoke("is_vault", { path: "/n" })).toEqual({ ok: true });
    expect(calls[0].url).toBe("http://127.0.0.1:4000/ipc/is_vault");
    expect(calls[0].init.method).toBe("POST");
    expect(calls[0].init.headers).toEqual({ Authorization: "Bearer s3cret", "Content-Type": "application/json" });
    expect(calls[0].init.body).toBe('{"path":"/n"}');
  });

  it("keeps the token in the tab's session storage, so a reload without it in the address still connects", async () => {
    const kept = new Map<string, string>();
    const session = {
      getItem: (k: string) => kept.get(k) ?? null,
      setItem: (k: string, v: string) => void kept.set(k, v),
    };
    const first = environment("http://127.0.0.1:4000/?token=s3cret", () => answer(200, "null", "application/json"));
    createTransport({ ...first.env, session });
    expect([...kept.values()]).toEqual(["s3cret"]);
    const reload = environment("http://127.0.0.1:4000/", () => answer(200, "null", "application/json"));
    await createTransport({ ...reload.env, session }).invoke("home_dir");
    expect(reload.calls[0].init.headers).toEqual({ Authorization: "Bearer s3cret" });
    expect(reload.replaced).toEqual([]);
  });

  it("sends a command as the page goes away with a kept-alive request, within the browsers' limit", () => {
    const { env, calls } = environment("http://127.0.0.1:4000/?token=t", () => answer(200, "null", "application/json"));
    const t = createTransport(env);
    expect(t.sendOnUnload("append_yjs_update", new Uint8Array(10))).toBe(true);
    expect(calls[0].url).toBe("http://127.0.0.1:4000/ipc/append_yjs_update");
    expect(calls[0].init.keepalive).toBe(true);
    expect(calls[0].init.headers).toEqual({ Authorization: "Bearer t", "Content-Type": "application/octet-stream" });
    expect(t.sendOnUnload("append_yjs_update", new Uint8Array(70_000))).toBe(false);
    expect(calls).toHaveLength(1);
  });

  it("reads JSON, bytes and empty answers, and rejects with the host's one-line text unchanged", async () => {
    const replies: Record<string, Response> = {
      "/ipc/load_yjs_state": answer(200, new Uint8Array([1, 2, 3]), "application/octet-stream"),
      "/ipc/home_dir": answer(200, '"/home/a"', "application/json"),
      "/ipc/quit_ready": answer(200, "", "application/json"),
      "/ipc/nope": answer(400, "Command nope not found", "text/plain; charset=utf-8"),
      "/ipc/denied": answer(401, "", "text/plain"),
    };
    const { env, calls } = environment("http://localhost:5/?token=t", (c) => replies[new URL(c.url).pathname]);
    const t = createTransport(env);
    const frame = new Uint8Array([4, 0, 0, 0]);
    expect(await t.invoke("load_yjs_state", frame)).toEqual(new Uint8Array([1, 2, 3]));
    expect(calls[0].init.body).toBe(frame);
    expect((calls[0].init.headers as Record<string, string>)["Content-Type"]).toBe("application/octet-stream");
    expect(await t.invoke("home_dir")).toBe("/home/a");
    expect(calls[1].init.body).toBeUndefined();
    // A large frame goes as a Blob of the same bytes, still typed as bytes.
    const large = new Uint8Array(40_000).map((_, i) => i % 251);
    replies["/ipc/save_yjs_snapshot"] = answer(200, "", "application/json");
    await t.invoke("save_yjs_snapshot", large);
    const sent = calls[2].init.body as Blob;
    expect(new Uint8Array(await sent.arrayBuffer())).toEqual(large);
    expect((calls[2].init.headers as Record<string, string>)["Content-Type"]).toBe("application/octet-stream");
    // So does a JSON body holding a long text, serialized apart.
    replies["/ipc/write_note"] = answer(200, '"written"', "application/json");
    const args = { path: "a.md", text: 'a "line"\n'.repeat(8_000), expectedHash: null };
    expect(await t.invoke("write_note", args)).toBe("written");
    expect(JSON.parse(await (calls[3].init.body as Blob).text())).toEqual(args);
    expect((calls[3].init.headers as Record<string, string>)["Content-Type"]).toBe("application/json");
    expect(await t.invoke("quit_ready")).toBeNull();
    await expect(t.invoke("nope")).rejects.toBe("Command nope not found");
    await expect(t.invoke("denied")).rejects.toBe("the host answered 401");
  });

  it("listens through one event stream and stops relaying a name once its last listener goes", async () => {
    FakeEventSource.made = [];
    const { env } = environment("http://127.0.0.1:4000/?token=a%2Bb", () => answer(200, "null", "application/json"));
    const t = createTransport(env);
    const first = vi.fn();
    const second = vi.fn();
    const stopFirst = await t.listen("index-ready", first);
    const stopSecond = await t.listen("index-ready", second);
    await t.listen("vault-opened", () => {});
    expect(FakeEventSource.made.map((s) => s.url)).toEqual(["http://127.0.0.1:4000/events?token=a%2Bb"]);
    const source = FakeEventSource.made[0];
    source.send("index-ready", '{"ok":true}');
    stopFirst();
    source.send("index-ready", '{"ok":false}');
    expect(first.mock.calls).toEqual([[{ ok: true }]]);
    expect(second.mock.calls).toEqual([[{ ok: true }], [{ ok: false }]]);
    stopSecond();
    expect(source.listeners.get("index-ready")?.size).toBe(0);
    expect(source.listeners.get("vault-opened")?.size).toBe(1);
  });
});

describe("a busy serve door", () => {
  function busy(retryAfter?: string): Response {
    const headers: Record<string, string> = { "Content-Type": "text/plain; charset=utf-8" };
    if (retryAfter !== undefined) headers["Retry-After"] = retryAfter;
    return new Response("The server holds as many connections as it can; try again in a moment.", {
      status: 503,
      headers,
    });
  }

  it("sends a call answered 503 again after the hinted wait, with the same body", async () => {
    vi.useFakeTimers();
    onTestFinished(() => void vi.useRealTimers());
    const replies = [busy("2"), busy(), answer(200, '"/home/a"', "application/json")];
    const { env, calls } = environment("http://127.0.0.1:4000/?token=t", () => replies.shift()!);
    let settled: unknown;
    const call = createTransport(env)
      .invoke("is_vault", { path: "/n" })
      .then((value) => (settled = value));
    await vi.advanceTimersByTimeAsync(1999);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(2);
    // No hint: one second.
    await vi.advanceTimersByTimeAsync(1000);
    await call;
    expect(settled).toBe("/home/a");
    expect(calls.map((c) => c.init.body)).toEqual(Array(3).fill('{"path":"/n"}'));
  });

  it("gives up after a bounded number of tries with the host's text", async () => {
    vi.useFakeTimers();
    onTestFinished(() => void vi.useRealTimers());
    const { env, calls } = environment("http://127.0.0.1:4000/?token=t", () => busy("1"));
    const call = createTransport(env).invoke("home_dir");
    const refused = expect(call).rejects.toBe("The server holds as many connections as it can; try again in a moment.");
    await vi.advanceTimersByTimeAsync(BUSY_RETRIES * 1000);
    await refused;
    expect(calls).toHaveLength(BUSY_RETRIES + 1);
  });

  it("reads the hint as seconds or a date, within a limit", () => {
    const now = Date.parse("2026-01-01T00:00:00Z");
    const cases: [string | null, number][] = [
      ["3", 3000],
      [" 0 ", 0],
      ["Thu, 01 Jan 2026 00:00:04 GMT", 4000],
      ["Wed, 31 Dec 2025 23:59:00 GMT", 0],
      ["86400", 10_000],
      ["-5", 1000],
      ["soon", 1000],
      [null, 1000],
    ];
    for (const [value, wait] of cases) expect(retryAfterMs(value, now), String(value)).toBe(wait);
  });
});

describe("the window door", () => {
  it("posts to the command scheme and takes events from the host's hook", async () => {
    const { env, calls, replaced } = environment("tavlen://localhost/index.html", () =>
      answer(200, "true", "application/json"),
    );
    const t = createTransport(env);
    expect(t.door).toBe("window");
    expect(replaced).toEqual([]);
    expect(await t.invoke("reveal_on_launch")).toBe(true);
    expect(calls[0].url).toBe("ipc://localhost/reveal_on_launch");
    expect(calls[0].init.headers).toEqual({});

    const hook = env.host[WINDOW_EVENT_HOOK] as (name: string, payload: unknown) => void;
    const seen: unknown[] = [];
    const stop = await t.listen("files-changed", (p) => seen.push(p));
    const failing = await t.listen("files-changed", () => {
      throw new Error("a listener that fails");
    });
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    hook("files-changed", { vault: "/v", changes: [] });
    hook("system-woke", null);
    stop();
    failing();
    hook("files-changed", { vault: "/v", changes: [1] });
    quiet.mockRestore();
    expect(seen).toEqual([{ vault: "/v", changes: [] }]);
  });
});

describe("log lines", () => {
  it("go to the serve door's log route with the bearer, and to the shell's log operation in the window", async () => {
    const serve = environment("http://127.0.0.1:4000/?token=t", () => answer(204, "", "text/plain"));
    await createTransport(serve.env).log("warn", "[vault] x");
    expect(serve.calls[0].url).toBe("http://127.0.0.1:4000/log");
    expect(serve.calls[0].init.headers).toEqual({ Authorization: "Bearer t", "Content-Type": "application/json" });
    expect(serve.calls[0].init.body).toBe('{"level":"warn","message":"[vault] x"}');

    const window = environment("tavlen://localhost/index.html", () => answer(200, "null", "application/json"));
    await createTransport(window.env).log("info", "[sync] y");
    expect(window.calls[0].url).toBe("ipc://localhost/plugin%3Alog%3Alog");
  });
});

describe("outside a page", () => {
  it("refuses calls with one line while no transport is in place, and takes a test's transport when given", async () => {
    // As in Node: no window to build the page's own transport from.
    vi.stubGlobal("window", undefined);
    onTestFinished(() => void vi.unstubAllGlobals());
    useTransport(undefined);
    await expect(invoke("note_session", {})).rejects.toBe(NO_HOST);
    await expect(transport().log("info", "line")).rejects.toBe(NO_HOST);
    const stop = await listen("files-changed", () => {});
    expect(() => stop()).not.toThrow();
    expect(inWindowDoor()).toBe(false);

    const { env } = environment("http://127.0.0.1:9/?token=t", () => answer(200, "7", "application/json"));
    useTransport(createTransport(env));
    await expect(invoke("note_session", {})).resolves.toBe(7);
    useTransport(undefined);
    await expect(invoke("note_session", {})).rejects.toBe(NO_HOST);
  });
});
