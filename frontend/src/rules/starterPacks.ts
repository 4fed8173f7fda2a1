// The four template packs the program carries, loaded from ./starter/<id>.json only when the user
// picks one. The product's name goes in for the "%%PRODUCT_NAME%%" marks before the pack is read.
import { readTemplateBundle, type TemplateBundle } from "./templateBundle";

export const starterPackIds = ["second-brain", "project", "small-business", "tessark"] as const;
export type StarterPackId = (typeof starterPackIds)[number];

const productMark = "%%PRODUCT_NAME%%";

// The pack's JSON text with the product's name in place, escaped so that any name keeps the text
// valid JSON.
export function withProductName(text: string, productName: string): string {
  return text.replaceAll(productMark, JSON.stringify(productName).slice(1, -1));
}

export function readStarterPack(text: string, productName: string): TemplateBundle {
  const filled = withProductName(text, productName);
  return readTemplateBundle(JSON.parse(filled), new TextEncoder().encode(filled).length);
}

export async function loadStarterPack(
  id: StarterPackId,
  productName: string,
  fetcher: typeof fetch = fetch,
): Promise<TemplateBundle> {
  const answer = await fetcher(`./starter/${id}.json`);
  if (!answer.ok) throw new Error(`The template ${id} could not be loaded (${answer.status}).`);
  return readStarterPack(await answer.text(), productName);
}
