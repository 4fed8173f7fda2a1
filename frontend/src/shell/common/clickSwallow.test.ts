// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ClickSwallow } from "./clickSwallow";

describe("the click that ends a drag", () => {
  it("is swallowed once, in the drag's own task; a drop that fires no click swallows nothing later", async () => {
    const swallow = new ClickSwallow();
    expect(swallow.take()).toBe(false);
    swallow.dragEnded();
    expect([swallow.take(), swallow.take()]).toEqual([true, false]);
    swallow.dragEnded();
    await new Promise((done) => setTimeout(done));
    expect(swallow.take()).toBe(false);
  });
});
