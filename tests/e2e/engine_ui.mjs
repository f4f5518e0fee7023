// End-to-end checks of what the shell puts around the engine for the user: the permission
// prompt, in Czech, whose answers the profile keeps across runs.
import fs from "node:fs";
import path from "node:path";
import { run, waitFor, sleep } from "./lib/harness.mjs";
import { windowsOf, windowName } from "./lib/desktop.mjs";

const PROMPT_TITLE = "Žádost o oprávnění";

// The prompt of a client, if it shows one within `ms`.
async function promptOf(ctx, client, ms) {
  return waitFor("the permission prompt", async () => {
    for (const id of await windowsOf(ctx.desktop.env, client.child.pid)) if ((await windowName(ctx.desktop.env, id)) === PROMPT_TITLE) return id;
    return null;
  }, ms, 200).catch(() => null);
}

// The permissions file of the engine's profile under the runs' home folder.
function permissionsFile(ctx) {
  const share = path.join(ctx.work, "home", ".local", "share");
  for (const name of fs.existsSync(share) ? fs.readdirSync(share) : []) {
    const file = path.join(share, name, "permissions");
    if (fs.existsSync(path.join(share, name, "cookies.sqlite")) || fs.existsSync(file)) return file;
  }
  return null;
}

// Runs the client once with the "permission" plan; `answer` is what the user does with the
// prompt ("Escape", "alt+p" for Povolit, "alt+z" for Zakázat), or null where none may come.
async function ask(ctx, checks, name, answer) {
  const { service } = ctx;
  service.clear();
  service.setPlan({ name: "permission" });
  const client = await ctx.kit.launch(ctx, name);
  try {
    const id = await ctx.kit.mainWindow(ctx, client);
    await service.waitReport((r) => r.name === "loaded", 30000, "the web app to load");
    // The user's click into the page, below its own title bar.
    await run("xdotool", ["windowactivate", "--sync", String(id), "mousemove", "--window", String(id), "400", "300", "click", "1"], { env: ctx.desktop.env });
    const prompt = await promptOf(ctx, client, answer ? 20000 : 3000);
    if (prompt && answer) {
      await run("xdotool", ["windowactivate", "--sync", String(prompt)], { env: ctx.desktop.env });
      await sleep(300);
      await run("xdotool", ["key", "--clearmodifiers", answer], { env: ctx.desktop.env });
    }
    const r = await service.waitReport((x) => x.name === "permission", 20000, "the page's permission answer").catch(() => null);
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env: ctx.desktop.env });
    await ctx.kit.endClient(client, checks, `${name}: closing`);
    return { prompt, state: r && r.state };
  } catch (error) {
    await ctx.kit.snap(ctx, name);
    throw error;
  } finally {
    await ctx.kit.stop(client);
  }
}

export async function permissionPrompt(ctx, checks) {
  const origin = ctx.service.origin;
  try {
    const first = await ask(ctx, checks, "permission-escape", "Escape");
    checks.ok("the page's request opens the Czech prompt, and Escape refuses it", first.prompt && first.state === "denied", JSON.stringify(first));
    const file = permissionsFile(ctx);
    const kept = () => (file && fs.existsSync(file) ? fs.readFileSync(file, "utf8") : "");
    checks.equal("a refusal by Escape is not kept", kept(), "");

    const second = await ask(ctx, checks, "permission-allow", "alt+p");
    checks.ok("asked again in the next run, Povolit allows it", second.prompt && second.state === "granted", JSON.stringify(second));
    checks.equal("the answer is kept in the engine's profile, for its origin and kind", kept(), `allow\tnotifications\t${origin}\n`);

    const third = await ask(ctx, checks, "permission-kept", null);
    checks.ok("the next run answers from the profile without asking", !third.prompt && third.state === "granted", JSON.stringify(third));

    // Lines that are not the profile's own form are trusted for nothing: the prompt comes back.
    const host = new URL(origin);
    fs.writeFileSync(file, [`allow\tnotifications\t${origin}/`, `allow notifications ${origin}`,
      `allow\tnotifications\t${host.protocol}//${host.host.toUpperCase()}`, `allow\tnotifications\t${origin}\textra`,
      `allow\teverything\t${origin}`].join("\n") + "\n");
    const fourth = await ask(ctx, checks, "permission-malformed", "alt+z");
    checks.ok("malformed answers in the profile are ignored: the prompt asks, and Zakázat refuses", fourth.prompt && fourth.state === "denied", JSON.stringify(fourth));
    checks.equal("the refusal is kept, and only well-formed answers are written back", kept(), `deny\tnotifications\t${origin}\n`);
  } catch (error) {
    checks.fail("permission prompt", error);
  }
}
