// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../native/testing/fakeHost";
import { createAppStore } from "./appStore";
import { ServerImages, type ImageClient } from "./serverImages";
import { noAccounts } from "./syncParts";

const made: string[] = [];
const revoked: string[] = [];
vi.spyOn(URL, "createObjectURL").mockImplementation(() => {
  made.push(`blob:face/${made.length}`);
  return made[made.length - 1];
});
vi.spyOn(URL, "revokeObjectURL").mockImplementation((url) => void revoked.push(url));

function client(token: string, answer: () => Promise<Blob>) {
  const fetchImage = vi.fn(answer);
  const c: ImageClient = { getBaseUrl: () => "https://s.test", getToken: () => token, fetchImage };
  return { c, fetchImage };
}
const png = () => Promise.resolve(new Blob(["png"], { type: "image/png" }));

// The store tells the host who is signed in; a host of the test's own takes the note, so that no
// call is still failing against the network when the file's environment is torn down.
let uninstall: () => void;
beforeEach(() => (uninstall = new FakeHost({ notes: {}, epoch: 1 }).install()));
afterEach(() => {
  uninstall();
  made.length = 0;
  revoked.length = 0;
});

describe("the server's images", () => {
  it("fetches a path once per account and token, and releases every URL when cleared", async () => {
    const images = new ServerImages();
    const ada = client("t1", png);
    const path = "/api/orgs/o/members/u/profile/photo?v=1";
    expect(await images.url(ada.c, "ada", path)).toBe("blob:face/0");
    expect(await images.url(ada.c, "ada", path)).toBe("blob:face/0");
    expect(ada.fetchImage).toHaveBeenCalledTimes(1);
    expect(await images.url(client("t2", png).c, "ada", path)).toBe("blob:face/1");
    expect(await images.url(ada.c, "bo", path)).toBe("blob:face/2");
    expect(ada.fetchImage).toHaveBeenCalledTimes(2);
    images.clear();
    expect(revoked).toEqual(["blob:face/0", "blob:face/1", "blob:face/2"]);
    await images.url(ada.c, "ada", path);
    expect(ada.fetchImage).toHaveBeenCalledTimes(3);
  });

  it("keeps no failure, and drops an answer that arrives after a clear", async () => {
    const images = new ServerImages();
    let fail = true;
    const flaky = client("t", () => (fail ? Promise.reject(new Error("HTTP 500")) : png()));
    await expect(images.url(flaky.c, "ada", "/api/x?v=1")).rejects.toThrow("HTTP 500");
    fail = false;
    expect(await images.url(flaky.c, "ada", "/api/x?v=1")).toBe("blob:face/0");

    let arrive: (b: Blob) => void = () => {};
    const slow = client("t", () => new Promise<Blob>((r) => (arrive = r)));
    const late = images.url(slow.c, "ada", "/api/y?v=1");
    images.clear();
    arrive(new Blob(["png"]));
    await expect(late).rejects.toThrow("signed out while the image was downloading");
    expect(revoked).toContain("blob:face/1");
  });
});

describe("the store's server images", () => {
  it("are fetched as the active account and released when the account changes or signs out", async () => {
    let key = "ada";
    const ada = client("t1", png);
    const accounts = { ...noAccounts(), activeKey: () => key, activeAccount: () => ({ client: ada.c }) as never };
    const store = createAppStore({ accounts });
    const path = "/api/orgs/o/members/u/profile/photo?v=1";
    expect(await store.getState().serverImageUrl(path)).toBe("blob:face/0");
    expect(await store.getState().serverImageUrl(path)).toBe("blob:face/0");
    key = "bo";
    store.setState({ activeAccountKey: "bo" });
    expect(revoked).toEqual(["blob:face/0"]);
    expect(await store.getState().serverImageUrl(path)).toBe("blob:face/1");
    store.setState({ authStatus: "signed-out" });
    expect(revoked).toEqual(["blob:face/0", "blob:face/1"]);
    expect(ada.fetchImage).toHaveBeenCalledTimes(2);
  });
});
