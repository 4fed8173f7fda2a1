/** Fills a Base embed's element with its view, worked out in the Bases worker. */
import type { BaseEmbedTarget, BaseSource } from "./baseEmbedTarget";
import { renderBaseView } from "./renderBaseView";
import { runBaseView } from "./runBaseView";

/** Fills `host` with the embed's view; failures are shown inside it. */
export async function fillBaseEmbed(
  host: HTMLElement,
  target: BaseEmbedTarget,
  source: BaseSource,
  follow?: (target: string) => void,
): Promise<void> {
  try {
    const text = target.text ?? (target.path !== null ? await source.readBase(target.path) : null);
    if (text === null) {
      host.replaceChildren();
      const p = document.createElement("p");
      p.className = "cm-base-message";
      p.textContent = `${target.path} is not on this computer, so its list cannot be shown.`;
      host.append(p);
      return;
    }
    const notes = await source.notes();
    const view = await runBaseView({ baseText: text, view: target.view, thisPath: source.thisPath, notes });
    const open = source.open ?? ((path: string) => follow?.(path.replace(/\.md$/i, "")));
    renderBaseView(host, view, {
      open,
      asset: source.asset,
      tiles: source.tiles,
      openExternal: source.openExternal,
      mapsMode: source.mapsMode,
    });
  } catch {
    console.error("[bases] could not show a Base");
    host.replaceChildren();
    const p = document.createElement("p");
    p.className = "cm-base-message";
    p.textContent = "This Base could not be shown.";
    host.append(p);
  }
}
