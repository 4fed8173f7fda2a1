// @vitest-environment node
import { describe, expect, it } from "vitest";
import { binBox, centreSquare, colourRows, deleteToast, radioStep } from "./channelGeneral";

describe("the General page's decisions", () => {
  it.each([
    ["free", null, { ticked: true, enabled: true, note: null }],
    ["own", null, { ticked: false, enabled: true, note: "This is your own folder that you brought in." }],
    [
      "unknown",
      null,
      { ticked: false, enabled: false, note: "This folder’s record could not be read, so the folder will be kept." },
    ],
    ["checking", null, { ticked: false, enabled: false, note: null }],
    [
      "free",
      "It holds another channel.",
      {
        ticked: false,
        enabled: false,
        note: "This folder can’t go to the Bin. It holds another channel. It stays as a plain folder.",
      },
    ],
  ] as const)("a %s folder with refusal %s gets its Bin box", (standing, refusal, box) => {
    expect(binBox(standing, refusal)).toEqual(box);
  });

  it.each([
    [{ copy: "binned", path: "/h/N" }, "N is deleted.", "success"],
    [{ copy: "none", path: null }, "N is deleted.", "success"],
    [{ copy: "kept", path: "/h/N" }, "N is deleted. This computer's copy stays as a plain folder: /h/N", "success"],
    [
      { copy: "kept", path: "/h/N", binError: "busy" },
      "N is deleted. This computer's copy could not be moved to the Bin (busy), so it stays as a plain folder: /h/N",
      "error",
    ],
    [
      { copy: "kept", path: "/h/N", already: true },
      "N was already gone from the server, or you no longer reach it. This computer's copy stays, no longer syncing: /h/N",
      "neutral",
    ],
    [
      { copy: "none", path: null, already: true },
      "N was already gone from the server, or you no longer reach it.",
      "neutral",
    ],
  ] as const)("after deleting, %j reads as its toast", (answer, text, tone) => {
    expect(deleteToast("N", answer)).toEqual({ text, tone });
  });

  it("moves between enabled radio choices with wrapping, and crops to the centred square", () => {
    const enabled = [true, false, true, true];
    expect([
      radioStep("ArrowRight", 0, enabled),
      radioStep("ArrowLeft", 0, enabled),
      radioStep("ArrowDown", 3, enabled),
    ]).toEqual([2, 3, 0]);
    expect(radioStep("Enter", 0, enabled)).toBeNull();
    expect(radioStep("ArrowRight", 0, [false, false])).toBeNull();
    expect(centreSquare(300, 200)).toEqual({ x: 50, y: 0, side: 200 });
    expect(centreSquare(101, 300)).toEqual({ x: 0, y: 99, side: 101 });
  });

  it("lists folders and notes depth-first without their note endings", () => {
    const node = (path: string, isDir: boolean, children?: never[]) => ({
      id: path,
      path,
      name: path.split("/").pop()!,
      isDir,
      children,
    });
    const tree = [
      { ...node("Plans", true), children: [node("Plans/a.md", false), node("Plans/page.HTML", false)] },
      node("b.txt", false),
    ];
    expect(colourRows(tree as never)).toEqual([
      { path: "Plans", label: "Plans", depth: 0 },
      { path: "Plans/a.md", label: "a", depth: 1 },
      { path: "Plans/page.HTML", label: "page", depth: 1 },
      { path: "b.txt", label: "b.txt", depth: 0 },
    ]);
  });
});
