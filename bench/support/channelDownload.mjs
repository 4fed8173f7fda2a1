// The start of a channel's first download on the product page, as the page benchmarks play it.
//   openDownload(page, server, "Plans") → the download dialog, its folder chosen
/**
 * Opens the product page of `server`, signs in with the first way the page offers and picks the
 * channel `name` of Acme from the start screen's list, taking the first folder offered; answers
 * the "Download <name> to this computer" dialog, for the bench to click "Download here" when ready.
 */
export async function openDownload(page, server, name) {
  await page.goto(`${server.base}?token=${server.token}`);
  await page
    .getByRole("button", { name: "Continue with Google" })
    .click({ timeout: 30_000 });
  await page
    .getByRole("region", { name: "Your channels" })
    .getByRole("button", { name: new RegExp(`${name} · Acme`) })
    .click({ timeout: 30_000 });
  const where = page.getByRole("dialog", {
    name: /^Where should .* live on this computer\?$/,
  });
  const download = page.getByRole("dialog", {
    name: `Download ${name} to this computer`,
  });
  await where.or(download).waitFor({ timeout: 30_000 });
  if (await where.isVisible())
    await where.getByRole("button", { name: "Use this folder" }).click();
  return download;
}
