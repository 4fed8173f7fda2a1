import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { testRoot } from "../testing/testRoot";
import { ConsequenceConfirm, LeaveWorkspaceConfirm, RemoveChannelConfirm } from "./ConsequenceConfirm";
import { deleteChannelWords, deleteWorkspaceWords, stopSyncingWords, unsentLine } from "./consequenceWords";
import { currentNotices, dismissNotice } from "../../bridge/notices";

const { render } = testRoot();
afterEach(() => {
  for (const n of currentNotices()) dismissNotice(n.id);
});

const button = (label: string) =>
  [...document.querySelectorAll("button")].find((b) => b.textContent === label) as HTMLButtonElement;
const type = (input: HTMLInputElement, text: string) =>
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
const settle = () => act(async () => {});

describe("consequence confirmations", () => {
  it.each([
    ["deleting a channel", deleteChannelWords("Team", "Acme", "bin")],
    ["deleting a workspace", deleteWorkspaceWords("Team")],
  ])("%s needs the name typed exactly, outer spaces aside", (_, words) => {
    const onConfirm = vi.fn();
    render(<ConsequenceConfirm words={words} onConfirm={onConfirm} onCancel={() => {}} />);
    expect([...document.querySelectorAll(".verb-lines dt")].map((d) => d.textContent)).toEqual([
      "On this computer",
      "Other people",
      "On the server",
    ]);
    const input = document.querySelector<HTMLInputElement>('input[aria-label="Type Team to confirm"]')!;
    const confirm = button(words.confirm);
    for (const [typed, enabled] of [
      ["team", false],
      [" Team ", true],
    ] as const) {
      type(input, typed);
      act(() => confirm.click());
      expect(confirm.getAttribute("aria-disabled") === "true", typed).toBe(!enabled);
      expect(document.body.textContent?.includes("Type the name exactly to confirm."), typed).toBe(!enabled);
    }
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it("names the workspace's copy when stopping sync, or the server's copy when it is not known", () => {
    expect(stopSyncingWords("Notes", "Team").lines[2]).toBe(
      "Team's copy stays as it is, and you keep your access. Turn sync on again to rejoin.",
    );
    expect(stopSyncingWords("Notes", null).lines[2]).toMatch(/^The copy on the server stays as it is/);
  });

  it("removing a channel with changes unsent can wait for sync, then removes by itself", async () => {
    const remove = vi.fn(async () => {});
    const onClose = vi.fn();
    const props = { channel: "Notes", workspace: "Acme", remove, onClose };
    render(<RemoveChannelConfirm {...props} syncState={{ kind: "syncing" }} />);
    expect(document.querySelector('[role="status"]')?.textContent).toBe(unsentLine({ kind: "syncing" }));
    act(() => button("Wait, then remove").click());
    expect(button("Waiting…").disabled).toBe(true);
    expect(document.querySelector('[role="status"]')?.textContent).toContain("Cancel to keep it as it is.");
    expect(remove).not.toHaveBeenCalled();
    render(<RemoveChannelConfirm {...props} syncState={{ kind: "synced" }} />);
    await settle();
    expect(remove).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalled();
  });

  it("a failed leave shows the message in the dialog and as a toast", async () => {
    const leave = vi.fn(async () => {
      throw new Error("the server said no");
    });
    render(
      <LeaveWorkspaceConfirm
        workspace="Acme"
        onlyOwner={false}
        guest
        foldersHere={2}
        adminUrl={null}
        openUrl={() => {}}
        leave={leave}
        onLeft={() => {}}
        onClose={() => {}}
      />,
    );
    expect(document.body.textContent).toContain("Its 2 folders stay here and stop syncing.");
    expect(document.body.textContent).toContain("You stop being a guest.");
    act(() => button("Leave Acme").click());
    await settle();
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("the server said no");
    expect(currentNotices().map((n) => n.text)).toContain("Couldn't leave Acme: the server said no");
  });

  it("the only owner is told why they can't leave and where to fix it", () => {
    const openUrl = vi.fn();
    const onClose = vi.fn();
    render(
      <LeaveWorkspaceConfirm
        workspace="Acme"
        onlyOwner
        guest={false}
        foldersHere={0}
        adminUrl="https://sync.example/admin/w1"
        openUrl={openUrl}
        leave={async () => {}}
        onLeft={() => {}}
        onClose={onClose}
      />,
    );
    expect(document.querySelector("h2")?.textContent).toBe("You can't leave Acme yet");
    act(() => button("Make someone an owner").click());
    expect(openUrl).toHaveBeenCalledWith("https://sync.example/admin/w1");
    expect(onClose).toHaveBeenCalled();
  });
});
