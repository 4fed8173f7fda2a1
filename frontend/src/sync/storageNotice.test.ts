import { describe, expect, it } from "vitest";
import {
  dismissedStorageLevel,
  formatBytes,
  setDismissedStorageLevel,
  shouldShowStorageNotice,
  storageNotice,
} from "./storageNotice";

const GB = 1_073_741_824;

describe("storage notice", () => {
  it.each([
    [1_536, "1.5 KB"],
    [1_048_576, "1 MB"],
    [900, "900 bytes"],
    [1, "1 byte"],
    [1_023, "1 KB"],
    [1_000_000, "1 MB"],
    [900_000, "878.9 KB"],
  ])("%i bytes read %s", (bytes, text) => expect(formatBytes(bytes)).toBe(text));

  it.each([
    [{ allowance: 0, threshold: 0 }, 110, "This workspace has no storage left."],
    [{ allowance: GB, threshold: 120, overCeiling: true }, 110, "This workspace is past 110% of its 1 GB of storage."],
    [{ allowance: GB, threshold: 100 }, 100, "This workspace has used its 1 GB of storage."],
    [{ allowance: GB, threshold: 93 }, 90, "This workspace has used 93% of its 1 GB of storage (512 MB)."],
    [{ allowance: GB, threshold: 85 }, 80, "This workspace has used 85% of its 1 GB of storage (512 MB)."],
  ])("%j gives level %i", (patch, level, start) => {
    const notice = storageNotice({ enforced: true, used: GB / 2, ...patch }, "owner");
    expect(notice?.level).toBe(level);
    expect(notice?.text.startsWith(start)).toBe(true);
  });

  it("none below 80 %, for members, or unenforced; the dismissed level per workspace", () => {
    const s = { enforced: true, used: 2_048, allowance: GB, threshold: 79 };
    expect(storageNotice(s, "owner")).toBeNull();
    expect(storageNotice({ ...s, threshold: 95 }, "member")).toBeNull();
    expect(storageNotice({ ...s, threshold: 95, enforced: false }, "admin")).toBeNull();
    setDismissedStorageLevel("w1", 90);
    expect(dismissedStorageLevel("w1")).toBe(90);
    expect(shouldShowStorageNotice({ level: 90, text: "" }, dismissedStorageLevel("w1"))).toBe(false);
    expect(shouldShowStorageNotice({ level: 100, text: "" }, dismissedStorageLevel("w1"))).toBe(true);
    setDismissedStorageLevel("w1", null);
    expect(dismissedStorageLevel("w1")).toBeNull();
  });
});
