// The knowledge atlas's list under the stage, as a person uses it.
import { expect } from "./fixtures.mjs";

/**
 * Goes into the place `name` listed in the region "`listedIn`, as a list" by a click, once the place
 * counts its notes: until they are known a click on it only selects it.
 */
export async function goInFromList(atlas, listedIn, name) {
  const place = atlas
    .getByRole("region", { name: `${listedIn}, as a list` })
    .getByRole("button", { name });
  await expect(place).toHaveAccessibleDescription(/\b[1-9]\d* notes?\b/);
  await place.click();
  return atlas.getByRole("region", { name: `${name}, as a list` });
}
