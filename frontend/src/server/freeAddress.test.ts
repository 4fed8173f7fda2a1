// @vitest-environment node
import { describe, expect, it } from "vitest";
import { addressForm, withFreeAddress } from "./freeAddress";
import { ApiError } from "./serverClient";

describe("free addresses", () => {
  it.each([
    ["Marketing & Sales", "marketing-sales"],
    ["  Q3 -- Plans!  ", "q3-plans"],
    ["Équipe", "quipe"],
    ["***", "vault"],
  ])("%s asks for %s", (name, address) => expect(addressForm(name)).toBe(address));

  it("tries the plain address, then random endings while the address is taken", async () => {
    const tried: string[] = [];
    const made = await withFreeAddress(
      "Marketing & Sales",
      async (address) => {
        tried.push(address);
        if (tried.length < 3) throw new ApiError(409, "Slug already exists");
        return address;
      },
      () => 0.5,
    );
    expect(tried).toEqual(["marketing-sales", "marketing-sales-iiii", "marketing-sales-iiii"]);
    expect(made).toBe("marketing-sales-iiii");
  });

  it("stops at other refusals and after six taken addresses", async () => {
    const taken = new ApiError(422, "invalid", { error: "unique constraint" });
    let calls = 0;
    await expect(
      withFreeAddress("a", async () => {
        calls += 1;
        throw taken;
      }),
    ).rejects.toMatchObject({ status: 409, message: "Could not find an available channel URL" });
    expect(calls).toBe(6);

    calls = 0;
    const other = new ApiError(409, "You may not make workspaces");
    await expect(
      withFreeAddress("a", async () => {
        calls += 1;
        throw other;
      }),
    ).rejects.toBe(other);
    expect(calls).toBe(1);
  });
});
