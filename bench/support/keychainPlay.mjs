// The keychain and the sign-in's address played by a page benchmark, as a test machine has no
// credential store and no browser to follow the sign-in's address.
//   await playKeychain(cdp) // cdp: the page's CDP session

/** Answers the page's keychain commands from a map of its own and fetches each address it opens. */
export async function playKeychain(cdp) {
  const secrets = new Map();
  cdp.on("Fetch.requestPaused", async ({ requestId, request }) => {
    let answer = null;
    const body = JSON.parse(request.postData ?? "{}");
    if (request.url.endsWith("open-url")) await fetch(body.url);
    else {
      const command = new URL(request.url).pathname.replace(/^.*keychain_/, "");
      if (command === "set") secrets.set(body.serviceKey, body.value);
      else if (command === "get") answer = secrets.get(body.serviceKey) ?? null;
      else secrets.delete(body.serviceKey);
    }
    await cdp.send("Fetch.fulfillRequest", {
      requestId,
      responseCode: 200,
      responseHeaders: [{ name: "Content-Type", value: "application/json" }],
      body: Buffer.from(JSON.stringify(answer)).toString("base64"),
    });
  });
  await cdp.send("Fetch.enable", {
    patterns: [{ urlPattern: "*/ipc/keychain_*" }, { urlPattern: "*open-url" }],
  });
}
