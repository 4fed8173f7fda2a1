/** Forgets the atlas settings of earlier versions, once (`atlas.graphForgotten` marks it done). */
export function forgetOldAtlasSettings(storage: Storage = localStorage): void {
  try {
    if (storage.getItem("atlas.graphForgotten") !== null) return;
    for (const key of ["context.graph.settings.v7", "atlas.preview", "atlas.graphWayBack"]) storage.removeItem(key);
    const layouts: string[] = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key?.startsWith("context.graph.layout.v1.")) layouts.push(key);
    }
    for (const key of layouts) storage.removeItem(key);
    storage.setItem("atlas.graphForgotten", "1");
  } catch {
    // Storage errors are ignored: the old keys are only left behind.
  }
}
