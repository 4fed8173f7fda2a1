/**
 * The channel glyph set: 24 stroke icons on a 24 × 24 grid, each a list of SVG path data drawn
 * with a round 2-unit stroke and no fill. Channels, the rail and Bases' icon cells draw from it.
 */

export interface Glyph {
  label: string;
  paths: readonly string[];
}

export const GLYPHS: Readonly<Record<string, Glyph>> = {
  vault: { label: "Channel", paths: ["M4 5h16v14H4z", "M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6", "M4 9H2M4 15H2"] },
  book: {
    label: "Book",
    paths: ["M4 4h6a2 2 0 0 1 2 2v14a2 2 0 0 0-2-2H4z", "M20 4h-6a2 2 0 0 0-2 2v14a2 2 0 0 1 2-2h6z"],
  },
  folder: { label: "Folder", paths: ["M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z"] },
  briefcase: { label: "Briefcase", paths: ["M3 8h18v11H3z", "M9 8V5h6v3", "M3 13h18"] },
  people: {
    label: "People",
    paths: ["M9 11a3 3 0 1 0 0-6a3 3 0 1 0 0 6", "M3 20a6 6 0 0 1 12 0", "M16 5a3 3 0 0 1 0 6", "M18 14a5 5 0 0 1 3 6"],
  },
  shield: { label: "Shield", paths: ["M12 3l8 3v6c0 5-3.5 8-8 9c-4.5-1-8-4-8-9V6z"] },
  lock: { label: "Lock", paths: ["M5 11h14v10H5z", "M8 11V7a4 4 0 0 1 8 0v4"] },
  star: { label: "Star", paths: ["M12 3l2.7 5.6l6.1.9l-4.4 4.3l1 6.1L12 17l-5.4 2.9l1-6.1L3.2 9.5l6.1-.9z"] },
  flag: { label: "Flag", paths: ["M5 21V4", "M5 4h11l-2 4l2 4H5"] },
  compass: { label: "Compass", paths: ["M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18", "M15.5 8.5l-2 5l-5 2l2-5z"] },
  map: { label: "Map", paths: ["M3 6l6-2l6 2l6-2v14l-6 2l-6-2l-6 2z", "M9 4v14M15 6v14"] },
  globe: {
    label: "Globe",
    paths: ["M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18", "M3 12h18", "M12 3c3 3 3 15 0 18c-3-3-3-15 0-18"],
  },
  lightbulb: {
    label: "Lightbulb",
    paths: ["M9 18h6M10 21h4", "M12 3a6 6 0 0 0-4 10.5c.7.7 1 1.5 1 2.5h6c0-1 .3-1.8 1-2.5A6 6 0 0 0 12 3"],
  },
  rocket: {
    label: "Rocket",
    paths: [
      "M12 2c3 2 5 6 4 11l-2 3h-4l-2-3c-1-5 1-9 4-11",
      "M12 8a1.5 1.5 0 1 0 0 3a1.5 1.5 0 1 0 0-3",
      "M10 19l2 3l2-3",
    ],
  },
  code: { label: "Code", paths: ["M8 7l-5 5l5 5", "M16 7l5 5l-5 5", "M14 4l-4 16"] },
  chart: { label: "Chart", paths: ["M4 20V4", "M4 20h16", "M8 16v-5M12 16V8M16 16v-8"] },
  calendar: { label: "Calendar", paths: ["M4 6h16v14H4z", "M4 10h16", "M8 3v4M16 3v4"] },
  pencil: { label: "Pencil", paths: ["M4 20l1-4L16 5l3 3L8 19z", "M14 7l3 3"] },
  chat: { label: "Conversation", paths: ["M4 5h16v11H9l-5 4z"] },
  home: { label: "Home", paths: ["M3 11l9-7l9 7", "M5 10v10h14V10", "M10 20v-6h4v6"] },
  building: { label: "Building", paths: ["M5 21V3h10v18", "M15 9h4v12", "M3 21h18", "M8 7h4M8 11h4M8 15h4"] },
  target: {
    label: "Target",
    paths: [
      "M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18",
      "M12 7a5 5 0 1 0 0 10a5 5 0 1 0 0-10",
      "M12 11a1 1 0 1 0 0 2a1 1 0 1 0 0-2",
    ],
  },
  layers: { label: "Layers", paths: ["M12 3l9 5l-9 5l-9-5z", "M3 12l9 5l9-5", "M3 16l9 5l9-5"] },
  anchor: {
    label: "Anchor",
    paths: ["M12 5a2 2 0 1 0 0-4a2 2 0 1 0 0 4", "M12 5v16", "M4 13a8 8 0 0 0 16 0", "M8 9h8"],
  },
};

/** The glyph of an id, or undefined for one the set does not have. */
export const glyphOf = (id: string): Glyph | undefined => (Object.hasOwn(GLYPHS, id) ? GLYPHS[id] : undefined);

const SVG = "http://www.w3.org/2000/svg";

/** Draws a glyph as an SVG element (view box 0 0 24 24, role img, labelled). */
export function glyphSvg(doc: Document, glyph: Glyph, className?: string): SVGSVGElement {
  const svg = doc.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("role", "img");
  svg.setAttribute("aria-label", glyph.label);
  svg.setAttribute("fill", "none");
  svg.setAttribute("stroke", "currentColor");
  svg.setAttribute("stroke-width", "2");
  svg.setAttribute("stroke-linecap", "round");
  svg.setAttribute("stroke-linejoin", "round");
  if (className) svg.setAttribute("class", className);
  for (const d of glyph.paths) {
    const path = doc.createElementNS(SVG, "path");
    path.setAttribute("d", d);
    svg.append(path);
  }
  return svg;
}
