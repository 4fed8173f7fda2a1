import { afterEach, describe, expect, it, vi } from "vitest";
import { DialogSlot, settingsRequestOf, type DialogRequest } from "./dialogSlot";

const button = (name: string) => {
  const b = document.createElement("button");
  b.textContent = name;
  document.body.append(b);
  return b;
};
const settled = () => new Promise<void>((done) => queueMicrotask(done));

afterEach(() => document.body.replaceChildren());

describe("the dialog slot", () => {
  it("holds one request at a time and tells its subscribers of each change", () => {
    const slot = new DialogSlot();
    let heard = 0;
    const stop = slot.subscribe(() => heard++);
    const first: DialogRequest = { kind: "app-settings" };
    const second: DialogRequest = { kind: "create-organisation" };
    slot.open(first);
    slot.open(second);
    expect(slot.current()).toBe(second);
    slot.close(first);
    expect(slot.current(), "a request taken over closes nothing").toBe(second);
    slot.close(second);
    expect(slot.current()).toBeNull();
    slot.close();
    expect(heard).toBe(3);
    stop();
    slot.open(first);
    expect(heard).toBe(3);
  });

  it("gives focus back where a settings request found it, once the dialog has gone", async () => {
    const slot = new DialogSlot();
    const opener = button("Search");
    opener.focus();
    const request: DialogRequest = { kind: "accounts", accountKey: "ada" };
    slot.open(request);
    button("Close settings").focus();
    // Moving on to another settings page keeps the element the first request found.
    const next: DialogRequest = { kind: "profile" };
    slot.open(next);
    slot.close(next);
    expect(document.activeElement?.textContent, "not before the dialog has gone").toBe("Close settings");
    await settled();
    expect(document.activeElement).toBe(opener);
  });

  it.each(["create-organisation", "picture-check"] as const)("leaves focus alone for the %s dialog", async (kind) => {
    const slot = new DialogSlot();
    button("Tree").focus();
    slot.open(kind === "picture-check" ? { kind, vaultId: "v1" } : { kind });
    button("Move").focus();
    slot.close();
    await settled();
    expect(document.activeElement?.textContent).toBe("Move");
  });

  it("leaves focus alone when the element it found is no longer on the page", async () => {
    const slot = new DialogSlot();
    const gone = button("Gone");
    gone.focus();
    slot.open({ kind: "app-settings" });
    gone.remove();
    button("Inside").focus();
    slot.close();
    await settled();
    expect(document.activeElement?.textContent).toBe("Inside");
  });

  it("maps each settings request to the settings window's first surface", () => {
    const cases: [DialogRequest, ReturnType<typeof settingsRequestOf>][] = [
      [{ kind: "app-settings" }, { surface: "computer", page: undefined }],
      [
        { kind: "app-settings", tab: "help" },
        { surface: "computer", page: "help" },
      ],
      [
        { kind: "accounts", accountKey: "ada", page: "ai" },
        { surface: "accounts", accountKey: "ada", page: "ai" },
      ],
      [
        { kind: "workspace-settings", tab: "people" },
        { surface: "workspace", page: "people" },
      ],
      [
        { kind: "you-in-workspace", tab: "you" },
        { surface: "you", page: "you" },
      ],
      [{ kind: "profile" }, { surface: "you", page: "profile" }],
      [{ kind: "create-organisation" }, null],
      [{ kind: "picture-check", vaultId: "v1" }, null],
    ];
    for (const [request, want] of cases) expect(settingsRequestOf(request), request.kind).toEqual(want);
  });

  it("refuses a request no dialog answers, keeping what it holds", () => {
    const slot = new DialogSlot();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const held: DialogRequest = { kind: "app-settings", tab: "help" };
      slot.open(held);
      const refused = [
        { kind: "printer" },
        { kind: "app-settings", tab: "general" },
        { kind: "workspace-settings", tab: "sync" },
        { kind: "accounts", accountKey: "ada", page: "billing" },
      ] as unknown as DialogRequest[];
      for (const request of refused) {
        slot.open(request);
        expect(slot.current(), request.kind).toBe(held);
      }
      expect(warn).toHaveBeenCalledTimes(refused.length);
      expect(String(warn.mock.calls[0][0])).toBe('[dialogs] refused a dialog request: no dialog "printer"');
    } finally {
      warn.mockRestore();
    }
  });
});
