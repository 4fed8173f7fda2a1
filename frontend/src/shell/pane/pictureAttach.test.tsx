import { describe, expect, it, vi } from "vitest";
import { act } from "react";
import { askPastePicture, attachmentSaver, questionText, type AttachParts } from "./pictureAttach";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const NAME = "039058c6f2c0cb492c533b0a4d14ef77";
const BYTES = new Uint8Array([1, 2, 3]);

function parts(overrides: Partial<AttachParts> = {}, answer = true) {
  const files: Record<string, Uint8Array> = {};
  const told: string[] = [];
  const asked: string[] = [];
  const all: AttachParts = {
    notePath: "Projects/plan.md",
    mayTake: () => true,
    narrower: async () => false,
    ask: async (folder) => (asked.push(folder), answer),
    notify: (text) => told.push(text),
    store: {
      write: async (path, bytes) => ((files[path] = bytes), "written"),
      read: async (path) => files[path],
    },
    ...overrides,
  };
  return { save: attachmentSaver(all), files, told, asked };
}

const narrower = async () => true;
const unreachable = () => Promise.reject(new Error("offline"));

describe("attachmentSaver", () => {
  it.each([
    ["a note that takes pictures", {}, true, `attachments/${NAME}.png`, []],
    ["a note that cannot take pictures now", { mayTake: () => false }, true, null, []],
    ["a narrower note, pasted anyway", { narrower }, true, `attachments/${NAME}.png`, ["Projects"]],
    ["a narrower note, declined", { narrower }, false, null, ["Projects"]],
    [
      "a server that cannot be asked counts as not narrower",
      { narrower: unreachable },
      true,
      `attachments/${NAME}.png`,
      [],
    ],
  ])("%s", async (_, overrides: Partial<AttachParts>, answer, path, asked) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const run = parts(overrides, answer);
    expect(await run.save(BYTES, "png")).toBe(path);
    expect(Object.keys(run.files)).toEqual(path === null ? [] : [`Projects/${path}`]);
    expect(run.asked).toEqual(asked);
    expect(run.told).toEqual([]);
  });

  it("writes nothing beside a note that went while it was asked about: closed, or its file gone from its path", async () => {
    let open = true;
    const closed = parts({ mayTake: () => open, narrower, ask: async () => ((open = false), true) });
    expect(await closed.save(BYTES, "png")).toBeNull();
    expect(closed.files).toEqual({});
    const left = parts({ noteThere: async () => false });
    expect(await left.save(BYTES, "png")).toBeNull();
    expect(left.files).toEqual({});
    expect(left.told).toEqual(["This note's file is no longer where it was on disk, so the picture was not added."]);
    expect(await parts({ noteThere: async () => true }).save(BYTES, "png")).toBe(`attachments/${NAME}.png`);
  });

  it("refuses a file that is not a picture in one line and writes nothing", async () => {
    const run = parts();
    expect(await run.save(BYTES, "exe")).toBeNull();
    expect(run.told).toEqual(["Only pictures and PDFs can be added to a note"]);
    expect(run.files).toEqual({});
  });
});

describe("the question before a picture is pasted", () => {
  it("names the folder the picture goes to, or the top of the channel", () => {
    expect(questionText("Projects/2026")).toContain(
      "saved in “Projects/2026/attachments”, and everyone who can see the folder “Projects/2026” will be able to see it.",
    );
    expect(questionText("")).toContain(
      "saved in “attachments” at the top of the channel, and everyone who can see the top of the channel will be able to see it.",
    );
  });

  it("answers with the button pressed, and a newer question answers the older one with no", async () => {
    let first!: Promise<boolean>;
    await act(async () => void (first = askPastePicture("A")));
    let second!: Promise<boolean>;
    await act(async () => void (second = askPastePicture("B")));
    expect(await first).toBe(false);
    const dialogs = document.querySelectorAll('[role="dialog"]');
    expect(dialogs).toHaveLength(1);
    expect(dialogs[0].textContent).toContain("“B/attachments”");
    const paste = Array.from(dialogs[0].querySelectorAll("button")).find((b) => b.textContent === "Paste anyway")!;
    await act(async () => paste.click());
    expect(await second).toBe(true);
    expect(document.querySelectorAll('[role="dialog"]')).toHaveLength(0);
  });
});
