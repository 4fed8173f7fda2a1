// @vitest-environment node
import { afterEach, describe, expect, it } from "vitest";
import { channelHost } from "../../store/testing/testHost";
import { keptChanged, readKeptHere } from "./keptChanges";

let uninstall: (() => void) | undefined;
afterEach(() => uninstall?.());

describe("the read of the workspaces kept here", () => {
  it("is shared while it is on its way, and asked anew once answered or after a change", async () => {
    const host = channelHost();
    uninstall = host.install();
    let answered = 0;
    host.answer("list_local_workspaces", () => [{ answer: ++answered }]);
    const reads = () => host.names().filter((n) => n === "list_local_workspaces").length;
    const [rail, column] = await Promise.all([readKeptHere(), readKeptHere()]);
    expect(reads()).toBe(1);
    expect(column).toBe(rail);
    expect(await readKeptHere()).toEqual([{ answer: 2 }]);
    const before = readKeptHere();
    keptChanged();
    expect(await readKeptHere()).toEqual([{ answer: 4 }]);
    expect(await before).toEqual([{ answer: 3 }]);
    expect(reads()).toBe(4);
  });
});
