/**
 * The page-wide stack of open layers (menus, dialogs): Escape and outside presses reach the top
 * layer only. A window listener in the capture phase is present while any layer is registered.
 */
export interface Layer {
  dismiss(): void;
  /** The elements that count as inside the layer. */
  inside(): (Element | null)[];
  /** Runs first on Escape; true when it handled the key, so the layer stays. */
  onEscape?(): boolean;
  /** How an outside press dismisses: at the press (the default), at a click, or never. */
  outside?: "pointerdown" | "click" | "none";
}

const layers: Layer[] = [];
let pressOutside = false;

const within = (layer: Layer, target: EventTarget | null) =>
  target instanceof Node && layer.inside().some((el) => el !== null && el.contains(target));

function onKey(event: KeyboardEvent): void {
  const top = layers.at(-1);
  if (top === undefined || event.key !== "Escape") return;
  event.stopPropagation();
  event.preventDefault();
  if (top.onEscape?.() === true) return;
  top.dismiss();
}

function onPointerDown(event: PointerEvent): void {
  const top = layers.at(-1);
  if (top === undefined) return;
  pressOutside = !within(top, event.target);
  if (pressOutside && (top.outside ?? "pointerdown") === "pointerdown") top.dismiss();
}

function onClick(event: MouseEvent): void {
  const top = layers.at(-1);
  if (top === undefined || top.outside !== "click") return;
  if (pressOutside && !within(top, event.target)) top.dismiss();
}

/** Puts a layer on top of the stack; answers the function that takes it off. */
export function pushLayer(layer: Layer): () => void {
  if (layers.length === 0) {
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("click", onClick, true);
  }
  layers.push(layer);
  return () => {
    const at = layers.indexOf(layer);
    if (at >= 0) layers.splice(at, 1);
    if (layers.length === 0) {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("click", onClick, true);
    }
  };
}
