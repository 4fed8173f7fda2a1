// The page's own live objects, found through the DevTools protocol's walk of its heap, and the
// page's host calls held back.

/** Holds the page's calls of `command` whose body holds `text` until the answered release is called. */
export async function holdCommand(page, command, text) {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  await page.route(new RegExp(`/ipc/${command}$`), async (route) => {
    if ((route.request().postData() ?? "").includes(text)) await released;
    await route.continue();
  });
  return release;
}

/** The page's live editors (and how many of them are off the page) and Yjs documents, after a collection. */
export async function liveEditorsAndDocs(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const group = { objectGroup: "count" };
  const { result: proto } = await cdp.send("Runtime.evaluate", {
    expression: "Object.prototype",
    ...group,
  });
  const { objects } = await cdp.send("Runtime.queryObjects", {
    prototypeObjectId: proto.objectId,
    ...group,
  });
  const { result } = await cdp.send("Runtime.callFunctionOn", {
    objectId: objects.objectId,
    returnByValue: true,
    functionDeclaration: `function () {
      let editors = 0, offPage = 0, docs = 0;
      for (const o of this) {
        try {
          if (o && o.contentDOM instanceof HTMLElement && typeof o.dispatch === "function") {
            editors++;
            if (!o.dom.isConnected) offPage++;
          } else if (o && typeof o.clientID === "number" && o.share instanceof Map && o.store) docs++;
        } catch {}
      }
      return { editors, offPage, docs };
    }`,
  });
  // The protocol's handles would keep the objects alive for the next count.
  await cdp.send("Runtime.releaseObjectGroup", group);
  await cdp.detach();
  return result.value;
}
