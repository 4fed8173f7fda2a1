/**
 * What the atlas colours and weighs its map by: the links between places, their health, or how far
 * their notes reach. The scenes, their drawing and the map's words all read it; it imports nothing.
 */
export type Mode = "links" | "health" | "reach";
