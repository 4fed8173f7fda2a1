// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { deepLinkOf, handleDeepLinks, watchDeepLinks } from "./deepLinks";

describe("deepLinkOf", () => {
  it.each([
    ["orvekvault://connect?server=sync.example.com/", { kind: "server", server: "https://sync.example.com" }],
    [
      "orvekvault-dev://connect?server=http://127.0.0.1:8080/base//",
      { kind: "server", server: "http://127.0.0.1:8080/base" },
    ],
    ["orvekvault://connect?server=ftp://x.org", null],
    ["orvekvault://connect", null],
    ["orvekvault://connect/more?server=x.org", null],
    [
      "orvekvault://invite/inv_1.a-b?server=https://s.org",
      {
        kind: "invite",
        invitationId: "inv_1.a-b",
        server: "https://s.org",
        url: "orvekvault://invite/inv_1.a-b?server=https://s.org",
      },
    ],
    ["orvekvault://invite/bad%20id", null],
    ["orvekvault://verified", { kind: "account", step: "verified" }],
    ["orvekvault://signin/", { kind: "account", step: "signin" }],
    [
      "orvekvault://note/org%201/doc-2",
      { kind: "note", url: "orvekvault://note/org%201/doc-2", workspaceId: "org 1", documentId: "doc-2" },
    ],
    [
      "https://sync.example.com/app/open/note/o1/d1",
      { kind: "note", url: "https://sync.example.com/app/open/note/o1/d1", workspaceId: "o1", documentId: "d1" },
    ],
    ["https://sync.example.com/app/note/o1/d1", null],
    ["mailto:someone@example.com", null],
    ["not a url", null],
  ])("reads %s", (url, want) => expect(deepLinkOf([url])).toEqual(want));

  it("tries each kind over the whole list: a server link after a note link wins", () => {
    expect(deepLinkOf(["orvekvault://note/o/d", "orvekvault://connect?server=s.org"])).toEqual({
      kind: "server",
      server: "https://s.org",
    });
  });
});

describe("handleDeepLinks", () => {
  it("follows the start URLs and each new one, bringing the window forward first", async () => {
    const host = new FakeHost();
    const uninstall = host.install();
    const order: string[] = [];
    for (const step of ["unminimize", "show", "set-focus"])
      host.answer(`plugin:window:${step}`, () => void order.push(step));
    host.answer("plugin:deep-link:get-current", () => ["orvekvault://verified"]);
    const actions = { handleAccountLink: vi.fn(async (step: string) => void order.push(step)) };
    await watchDeepLinks(() => actions);
    await vi.waitFor(() => expect(order).toEqual(["unminimize", "show", "set-focus", "verified"]));
    host.emit("deep-link://new-url", ["orvekvault://signin"]);
    await vi.waitFor(() => expect(actions.handleAccountLink).toHaveBeenLastCalledWith("signin"));
    uninstall();
  });

  it("runs the one action the list asks for and logs a failed open", async () => {
    const uninstall = new FakeHost().install();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const actions = {
      promptServerLink: vi.fn(),
      openNoteLink: vi.fn(async () => {
        throw new Error("gone");
      }),
    };
    await handleDeepLinks(["orvekvault://note/o/d"], actions);
    expect(actions.openNoteLink).toHaveBeenCalledWith("orvekvault://note/o/d");
    expect(warn).toHaveBeenCalledWith("[deeplink] open failed", expect.any(Error));
    await handleDeepLinks(["orvekvault://connect?server=s.org"], actions);
    expect(actions.promptServerLink).toHaveBeenCalledWith("https://s.org");
    warn.mockRestore();
    uninstall();
  });
});
