// @vitest-environment node
import { describe, expect, it } from "vitest";
import { picturePath } from "./pictureReader";

describe("picturePath", () => {
  it.each([
    ["attachments/a.png", "notes/n.md", "notes/attachments/a.png"],
    ["./a.PNG", "notes/n.md", "notes/a.PNG"],
    ["../pics//b.jpg", "notes/deep/n.md", "notes/pics/b.jpg"],
    ["/pics/b.jpg", "notes/n.md", "pics/b.jpg"],
    ["a.png", "top.md", "a.png"],
    ["my%20pic.png", "notes/n.md", "notes/my pic.png"],
    ["", "notes/n.md", null],
    ["https://example.org/a.png", "notes/n.md", null],
    ["C:/pics/a.png", "notes/n.md", null],
    ["pics\\a.png", "notes/n.md", null],
    ["https%3A//example.org/a.png", "notes/n.md", null],
    ["bad%E0%A4%A.png", "notes/n.md", null],
    ["diagram.svg", "notes/n.md", null],
    ["../../a.png", "notes/n.md", null],
    ["x/a%3Ab.png", "notes/n.md", null],
    ["/..", "notes/n.md", null],
  ])("%s in %s is %s", (source, note, path) => {
    expect(picturePath(source, note)).toBe(path);
  });
});
