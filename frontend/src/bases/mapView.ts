/**
 * The map view of a Base: pinned places drawn with Leaflet from the host's tile cache, loaded only
 * when asked or when the map comes into view, and a list of the places whenever no map is drawn.
 */
import type { PresentedRow, PresentedView } from "./present";
import { addCleanup, el, noteLink, type RenderOptions, type TileSource } from "./baseDom";

type Shown = Extract<PresentedView, { ok: true }>;

const OSM_ATTRIBUTION = "https://www.openstreetmap.org/copyright";
const MAX_PLACES = 500;

/** The view names the user asked to see as maps, per host element. */
const asked = new WeakMap<HTMLElement, Set<string>>();

function placesList(places: PresentedRow[], opts: RenderOptions): HTMLElement {
  const list = el("ul", "cm-base-map-places");
  for (const place of places) {
    const li = el("li");
    li.append(
      noteLink(place.name, place.path, opts),
      place.geo ? `: ${place.geo[0]}, ${place.geo[1]}` : ": no place given",
    );
    list.append(li);
  }
  return list;
}

const clampZoom = (z: number) => Math.min(18, Math.max(0, Math.round(z)));

/** The first view of the map: its centre and zoom. */
export function initialView(
  pinned: [number, number][],
  settings: Record<string, unknown>,
  width: number,
): { centre: [number, number]; zoom: number } {
  const zoomSetting = typeof settings.defaultZoom === "number" && Number.isFinite(settings.defaultZoom);
  if (typeof settings.defaultCenter === "string") {
    const parts = settings.defaultCenter.split(",").map((p) => Number(p.trim()));
    if (parts.length === 2 && parts.every((p) => Number.isFinite(p)) && settings.defaultCenter.trim() !== "") {
      return { centre: [parts[0], parts[1]], zoom: clampZoom(zoomSetting ? (settings.defaultZoom as number) : 5) };
    }
  }
  const lats = pinned.map((p) => p[0]);
  const lngs = pinned.map((p) => p[1]);
  const [minLat, maxLat, minLng, maxLng] = [Math.min(...lats), Math.max(...lats), Math.min(...lngs), Math.max(...lngs)];
  const centre: [number, number] = [(minLat + maxLat) / 2, (minLng + maxLng) / 2];
  if (zoomSetting) return { centre, zoom: clampZoom(settings.defaultZoom as number) };
  const lngSpan = Math.max(maxLng - minLng, 0.000001);
  const latSpan = Math.max(maxLat - minLat, 0.000001);
  const fit = Math.floor(
    Math.min(Math.log2((360 * width) / (256 * lngSpan)), Math.log2((170 * 360) / (256 * latSpan))),
  );
  return { centre, zoom: clampZoom(fit - (pinned.length > 1 ? 1 : 6)) };
}

/** The Web Mercator tile under a place at a zoom. */
function tileAt(lat: number, lng: number, zoom: number): [number, number] {
  const n = 2 ** zoom;
  const phi = (Math.max(-85.0511, Math.min(85.0511, lat)) * Math.PI) / 180;
  const x = Math.floor(((lng + 180) / 360) * n);
  const y = Math.floor(((1 - Math.log(Math.tan(phi) + 1 / Math.cos(phi)) / Math.PI) / 2) * n);
  const fitIn = (v: number) => Math.min(n - 1, Math.max(0, v));
  return [fitIn(x), fitIn(y)];
}

const errorText = (e: unknown) =>
  typeof e === "string" ? e : e && typeof e === "object" && "message" in e ? String(e.message) : String(e);

async function drawMap(host: HTMLElement, wrap: HTMLElement, view: Shown, places: PresentedRow[], opts: RenderOptions) {
  const tiles = opts.tiles as TileSource;
  const pinned = places.filter((p) => p.geo);
  let map: { remove(): void } | null = null;
  let stopped = false;
  addCleanup(host, () => {
    stopped = true;
    map?.remove();
  });
  const fallback = (note: string) => wrap.replaceChildren(el("p", "cm-base-note", note), placesList(places, opts));
  // Let the renderer put the wrap in place first, so its width can be measured.
  await Promise.resolve();
  const width = wrap.clientWidth || wrap.parentElement?.clientWidth || 600;
  const first = initialView(
    pinned.map((p) => p.geo!),
    view.settings,
    width,
  );
  const [tx, ty] = tileAt(first.centre[0], first.centre[1], first.zoom);
  try {
    await tiles.load(first.zoom, tx, ty);
  } catch (e) {
    if (!stopped) fallback(`The map is not shown: ${errorText(e)}. Its places are listed instead.`);
    return;
  }
  if (stopped) return;
  try {
    const [leaflet] = await Promise.all([import("leaflet"), import("leaflet/dist/leaflet.css")]);
    if (stopped) return;
    const L = (leaflet as { default?: typeof import("leaflet") }).default ?? leaflet;
    const mapEl = el("div", "cm-base-map");
    const attribution = el("div", "cm-base-map-attribution", "© ");
    const osm = el("a", "cm-md-link cm-external", "OpenStreetMap");
    osm.href = OSM_ATTRIBUTION;
    osm.title = `Opens in your browser: ${OSM_ATTRIBUTION}`;
    osm.append(el("span", "cm-external-mark", "↗"));
    osm.addEventListener("click", (event) => {
      event.preventDefault();
      event.stopPropagation();
      opts.openExternal(OSM_ATTRIBUTION);
    });
    attribution.append(osm, " contributors");
    wrap.replaceChildren(mapEl, attribution);
    const missing = places.filter((p) => !p.geo);
    if (missing.length) {
      const list = el("div", "cm-base-map-missing", "Not on the map (no place given):");
      list.append(placesList(missing, opts));
      wrap.append(list);
    }
    const leafletMap = L.map(mapEl, {
      attributionControl: false,
      zoomControl: true,
      worldCopyJump: false,
      minZoom: 0,
      maxZoom: 19,
    });
    map = leafletMap;
    const TileLayer = L.GridLayer.extend({
      createTile(
        coords: { x: number; y: number; z: number },
        done: (error: Error | undefined, tile: HTMLElement) => void,
      ) {
        const img = document.createElement("img");
        img.alt = "";
        const n = 2 ** coords.z;
        if (coords.x < 0 || coords.y < 0 || coords.x >= n || coords.y >= n) {
          queueMicrotask(() => done(new Error("no tile"), img));
          return img;
        }
        tiles.load(coords.z, coords.x, coords.y).then(
          (bytes) => {
            const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "image/png" }));
            img.onload = () => {
              URL.revokeObjectURL(url);
              done(undefined, img);
            };
            img.onerror = () => {
              URL.revokeObjectURL(url);
              done(new Error("tile"), img);
            };
            img.src = url;
          },
          () => done(new Error("tile"), img),
        );
        return img;
      },
    });
    const layer = new (
      TileLayer as unknown as new (options: L.GridLayerOptions & { keepBuffer: number }) => L.GridLayer
    )({
      noWrap: true,
      maxZoom: 19,
      tileSize: 256,
      keepBuffer: 1,
    });
    layer.addTo(leafletMap);
    leafletMap.setView(first.centre, first.zoom);
    for (const place of pinned) {
      const pin = el("span", "cm-base-map-pin", place.name);
      if (place.pinColour) pin.style.setProperty("--pin-colour", place.pinColour);
      const icon = L.divIcon({ className: "cm-base-map-marker", html: pin, iconSize: undefined });
      L.marker(place.geo!, { icon, keyboard: true, title: place.name })
        .on("click", () => opts.open(place.path))
        .addTo(leafletMap);
    }
  } catch {
    console.error("[bases] the map could not be drawn");
    map?.remove();
    map = null;
    if (!stopped) fallback("The map could not be drawn, so its places are listed.");
  }
}

/** The map view's element for `host`: a map, or the places listed with the reason. */
export function renderMapView(host: HTMLElement, view: Shown, opts: RenderOptions): HTMLElement {
  const places = view.groups.flatMap((g) => g.rows).slice(0, MAX_PLACES);
  const wrap = el("div", "cm-base-map-wrap");
  const fallback = (note: string) => {
    wrap.replaceChildren(el("p", "cm-base-note", note), placesList(places, opts));
    return wrap;
  };
  if (!opts.tiles) return fallback("The map is not shown here, so its places are listed.");
  if (!places.some((p) => p.geo)) return fallback("No row has a place to pin, so the map is not shown.");
  if (opts.mapsMode === "never") {
    asked.delete(host);
    return fallback("Maps from OpenStreetMap are turned off in App settings, so the places are listed.");
  }
  const wasAsked = asked.get(host)?.has(view.view) ?? false;
  if (opts.mapsMode === "ask" && !wasAsked) {
    const button = el("button", "cm-base-map-show", "Show map (from OpenStreetMap)");
    button.type = "button";
    button.addEventListener("click", (event) => {
      event.stopPropagation();
      let set = asked.get(host);
      if (!set) asked.set(host, (set = new Set()));
      set.add(view.view);
      void drawMap(host, wrap, view, places, opts);
    });
    wrap.append(el("p", "cm-base-note", "The map is not loaded until you ask: it comes from OpenStreetMap."), button);
    wrap.append(placesList(places, opts));
    return wrap;
  }
  if (wasAsked || typeof IntersectionObserver === "undefined") {
    void drawMap(host, wrap, view, places, opts);
  } else {
    const observer = new IntersectionObserver((entries) => {
      if (!entries.some((e) => e.isIntersecting)) return;
      observer.disconnect();
      void drawMap(host, wrap, view, places, opts);
    });
    observer.observe(wrap);
    addCleanup(host, () => observer.disconnect());
  }
  return wrap;
}
