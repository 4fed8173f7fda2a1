// @vitest-environment node
import { describe, expect, it } from "vitest";
import { isUnsafeUrl } from "./isUnsafeUrl";

describe("isUnsafeUrl", () => {
  it.each([
    ["javascript:alert(1)", true],
    [" \u0000JaVa\tScRiPt:alert(1)", true],
    ["vbscript:x", true],
    ["data:text/html,<b>", true],
    ["data:image/png;base64,AAAA", false],
    ["https://example.org", false],
    ["notes/a.png", false],
  ])("%j → %s", (url, unsafe) => expect(isUnsafeUrl(url)).toBe(unsafe));
});
