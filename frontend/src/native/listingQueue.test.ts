// @vitest-environment node
import { afterEach, expect, it, vi } from "vitest";
import { FakeHost } from "./testing/fakeHost";
import { dropListing, holdListing, listedChannel, onEstateChange, setListingResolver } from "./listingQueue";

let uninstall: (() => void) | undefined;
afterEach(() => uninstall?.());

const identity = (id: string) => ({
  accountId: "acc",
  workspace: { id: "w", name: "Work" },
  guest: false,
  channel: { id, name: `Channel ${id}` },
});

it("builds the listing from either spelling of a note's keys and leaves out notes without path or id", () => {
  const notes = [{ rel_path: "a.md", doc_id: "1" }, { relPath: "b.md", docId: "2", title: "B" }, { relPath: "c.md" }];
  expect(listedChannel(identity("c1"), notes)).toStrictEqual({
    account_id: "acc",
    workspace_id: "w",
    workspace_name: "Work",
    guest: false,
    channel_id: "c1",
    channel_name: "Channel c1",
    former_names: [],
    whole_channel: false,
    notes: [
      { id: "1", path: "a.md", title: null, former_paths: [] },
      { id: "2", path: "b.md", title: "B", former_paths: [] },
    ],
  });
});

it("runs held listings one after the other; a stale channel is dropped quietly and the next still runs", async () => {
  const host = new FakeHost({ epoch: 5 });
  uninstall = host.install();
  const order: string[] = [];
  let release = () => {};
  host.answer("set_channel_listing", async (args) => {
    const id = (args.listing as { channel_id: string }).channel_id;
    order.push(`start ${id}`);
    if (id === "c1") await new Promise<void>((resolve) => (release = resolve));
    order.push(`end ${id}`);
    return null;
  });
  host.answer("drop_channel_listing", (args) => {
    order.push(`drop ${args.channelId}`);
    return null;
  });
  setListingResolver((id) => (id === "gone" ? undefined : identity(id)));
  const told = vi.fn();
  const stopTelling = onEstateChange(told);
  const logged = vi.spyOn(console, "error").mockImplementation(() => {});

  holdListing("c1", [], 5, "acc");
  const stale = holdListing("c2", [], 4, "acc"); // the host refuses epoch 4 with "vault-mismatch"
  const third = holdListing("c3", [], 5, "acc");
  expect(holdListing("gone", [], 5, "acc")).toBe(third);
  expect(holdListing("c4", [], 5, "another")).toBe(third);
  await vi.waitFor(() => expect(order).toEqual(["start c1"]), { timeout: 20_000 });
  expect(host.names()).toEqual(["set_channel_listing"]);
  release();
  await stale;
  await third;
  await dropListing("c3");
  await dropListing("c2");
  stopTelling();

  expect(order).toEqual(["start c1", "end c1", "start c3", "end c3", "drop c3"]);
  expect(host.names()).toEqual([...Array(3).fill("set_channel_listing"), "drop_channel_listing"]);
  expect(told).toHaveBeenCalledTimes(3);
  expect(logged).not.toHaveBeenCalled();
  logged.mockRestore();
});

it("logs any other failure and keeps the queue going", async () => {
  const host = new FakeHost();
  uninstall = host.install();
  setListingResolver(identity);
  host.refuse("set_channel_listing", "disk full");
  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  await holdListing("c9", [], null, "acc");
  expect(logged).toHaveBeenCalledWith("[estate] listing not held", "disk full");
  logged.mockRestore();
});
