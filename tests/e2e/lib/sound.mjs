// A private PulseAudio server for the voice path: its own runtime folder and socket, a silent
// sink, and a 440 Hz sine source as the default microphone. Stopped by its PID.
import fs from "node:fs";
import path from "node:path";
import { start, stop, run, waitFor, mkdirp } from "./harness.mjs";

export async function startSoundServer(dir) {
  const runtime = mkdirp(dir);
  fs.chmodSync(runtime, 0o700);
  const socket = path.join(runtime, "native");
  const env = { ...process.env, XDG_RUNTIME_DIR: runtime, HOME: runtime, PULSE_RUNTIME_PATH: runtime };
  const server = start("pulseaudio", "pulseaudio", ["-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    "--load=module-null-sink sink_name=silent",
    // The tone reaches the microphone through a sink of its own: the server's sine source
    // module hands a capturing GStreamer client two fragments and then stalls it.
    "--load=module-null-sink sink_name=line sink_properties=device.description=Line",
    "--load=module-sine sink=line frequency=440",
    "--load=module-remap-source master=line.monitor source_name=tone source_properties=\"device.description='Sine source at 440 Hz'\""], { env, logFile: path.join(runtime, "pulseaudio.log") });
  const clientEnv = { PULSE_SERVER: `unix:${socket}` };
  await waitFor("the sound server", async () => (await run("pactl", ["info"], { env: { ...process.env, ...clientEnv } })).code === 0, 10000, 200);
  await run("pactl", ["set-default-source", "tone"], { env: { ...process.env, ...clientEnv } });
  await run("pactl", ["set-default-sink", "silent"], { env: { ...process.env, ...clientEnv } });
  return { server, env: clientEnv, stop: () => stop(server) };
}
