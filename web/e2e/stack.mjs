// The whole product on a private socket and data directory, from the build's bin/ folder:
// the dev backend (HTTPS), the service in console mode with the engine stand-in as
// rn-core, and the desktop program serving its bridge. Tests drive it through the page.

import { spawn } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { constants, tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const binDir = () => process.env.RAVIK_BIN_DIR || new URL('../../build/dev/bin', import.meta.url).pathname;

class Child {
  constructor(name, program, args, env) {
    this.name = name;
    this.out = '';
    this.exited = new Promise((resolve) => {
      this.proc = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
      this.proc.on('exit', (code, signal) => resolve(code ?? 128 + (constants.signals[signal] ?? 0)));
      this.proc.on('error', (e) => {
        this.out += `spawn failed: ${e.message}\n`;
        resolve(-1);
      });
    });
    this.proc.stdout.on('data', (d) => (this.out += d));
    this.proc.stderr.on('data', (d) => (this.out += d));
  }

  async waitFor(pattern, ms, what) {
    for (const end = Date.now() + ms; Date.now() < end; ) {
      const m = this.out.match(pattern);
      if (m) return m;
      if (this.proc.exitCode !== null) break;
      await sleep(20);
    }
    throw new Error(`${this.name}: no ${what}\n${this.out}`);
  }

  async stop() {
    if (this.proc.exitCode !== null || this.proc.signalCode !== null) return this.exited;
    this.proc.kill('SIGTERM');
    const code = await Promise.race([this.exited, sleep(10_000).then(() => null)]);
    if (code === null) {
      this.proc.kill('SIGKILL');
      return this.exited;
    }
    return code;
  }
}

function canDial(path) {
  return new Promise((resolve) => {
    const s = net.connect(path);
    s.once('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.once('error', () => resolve(false));
  });
}

// Stand-in for the outside IP-geolocation service, so the public-address card has
// something to show without internet access.
function startGeoStandIn() {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(
      JSON.stringify({
        status: 'success',
        query: '198.51.100.23',
        country: 'Netherlands',
        countryCode: 'NL',
        city: 'Amsterdam',
        isp: 'Example Transit B.V.',
      }),
    );
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// A loopback port with nothing behind it: outside checks fail at once instead of
// waiting for a network that the test machine may not have.
async function deadAddress() {
  const s = net.createServer();
  await new Promise((r) => s.listen(0, '127.0.0.1', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return `127.0.0.1:${port}`;
}

export class Stack {
  constructor(bin, timeScale) {
    this.bin = bin;
    this.timeScale = timeScale;
    this.dir = mkdtempSync(join(tmpdir(), 'ravik-e2e-'));
    this.pipe = join(this.dir, 'pipe');
    this.url = '';
    this.backend = null;
    this.service = null;
    this.ui = null;
    this.geo = null;
  }

  async start() {
    const { dir, bin } = this;
    this.geo = await startGeoStandIn();

    mkdirSync(join(dir, 'pki'));
    this.backend = new Child('dev backend', join(bin, 'ravik-dev-backend'), ['--dir', join(dir, 'pki')], process.env);
    await this.backend.waitFor(/^RAVIK_API_PINS=.*$/m, 20_000, 'pins');
    const backendEnv = Object.fromEntries(
      [...this.backend.out.matchAll(/^(RAVIK_[A-Z_]+)=(.*)$/gm)].map((m) => [m[1], m[2]]),
    );

    // The service ends stray engines by executable name, so the stand-in must be a
    // real file called rn-core, not a link to ravik-engine-sim.
    mkdirSync(join(dir, 'bin'));
    const engine = join(dir, 'bin', 'rn-core');
    copyFileSync(join(bin, 'ravik-engine-sim'), engine);
    chmodSync(engine, 0o755);
    this.setSimMode('ok');
    writeFileSync(join(dir, 'machine-id'), '5e1f0c2d3b4a69788796a5b4c3d2e1f0\n');

    const base = { ...process.env };
    delete base.INVOCATION_ID;
    delete base.NOTIFY_SOCKET;
    this.serviceEnv = {
      ...base,
      ...backendEnv,
      ProgramData: dir,
      RAVIK_PIPE: this.pipe,
      RAVIK_MACHINE_KEY: join(dir, 'machine.key'),
      RAVIK_MACHINE_ID_FILE: join(dir, 'machine-id'),
      RAVIK_ENGINE: engine,
      RAVIK_SIM_MODE_FILE: join(dir, 'sim-mode'),
      // The stand-in answers the tunnel check itself; no internet needed.
      RAVIK_URL_TUNNEL_PROBE: 'http://127.0.0.1:9091/generate_204',
      RAVIK_TIME_SCALE: this.timeScale,
    };
    await this.startService();

    const dead = await deadAddress();
    mkdirSync(join(dir, 'run'), { mode: 0o700 });
    const uiEnv = {
      ...base,
      RAVIK_PIPE: this.pipe,
      // Its own instance lock, apart from any desktop program already running here.
      XDG_RUNTIME_DIR: join(dir, 'run'),
      RAVIK_URL_GEO_IPAPI: `http://127.0.0.1:${this.geo.address().port}`,
      RAVIK_URL_GEO_IPINFO: `https://${dead}`,
      RAVIK_URL_GEO_MYIP: `https://${dead}`,
      RAVIK_URL_DIAG_SITE: `https://${dead}`,
      RAVIK_URL_DIAG_HOST: 'localhost',
      RAVIK_URL_VENDOR_SITE: `https://${dead}`,
    };
    for (const svc of ['YOUTUBE', 'INSTAGRAM', 'X', 'DISCORD', 'TELEGRAM', 'CHATGPT', 'SPOTIFY']) {
      uiEnv[`RAVIK_URL_SVC_${svc}`] = `https://${dead}`;
    }
    this.ui = new Child('desktop program', join(bin, 'ravik-vpn-ui'), ['--headless'], uiEnv);
    this.url = (await this.ui.waitFor(/^http:\/\/127\.0\.0\.1:\d+\/$/m, 20_000, 'bridge address'))[0];
    return this;
  }

  setSimMode(mode) {
    writeFileSync(join(this.dir, 'sim-mode'), `${mode}\n`);
  }

  async startService() {
    this.service = new Child('service', join(this.bin, 'ravik-vpn-service'), ['--debug'], this.serviceEnv);
    for (const end = Date.now() + 20_000; Date.now() < end; ) {
      if (await canDial(this.pipe)) return;
      if (this.service.proc.exitCode !== null) break;
      await sleep(20);
    }
    throw new Error(`service did not come up\n${this.service.out}`);
  }

  async stopService() {
    const code = await this.service.stop();
    if (code !== 0) throw new Error(`service exited with ${code}\n${this.service.out}`);
  }

  vpnLog() {
    try {
      return readFileSync(join(this.dir, 'RavikNet', 'vpn.log'), 'utf8');
    } catch {
      return '';
    }
  }

  // Sends `size` bytes through the engine stand-in's proxy to its own control port,
  // where they count as upload; the answer counts as download.
  async pushTraffic(size) {
    const all = [...this.vpnLog().matchAll(/proxy 127\.0\.0\.1:(\d+)/g)];
    if (all.length === 0) throw new Error(`no engine proxy in vpn.log\n${this.vpnLog()}`);
    const sock = net.connect(Number(all[all.length - 1][1]), '127.0.0.1');
    await new Promise((resolve, reject) => {
      sock.once('connect', resolve);
      sock.once('error', reject);
    });
    let got = '';
    sock.on('data', (d) => (got += d.toString('latin1')));
    sock.write('CONNECT 127.0.0.1:9091 HTTP/1.1\r\nHost: 127.0.0.1:9091\r\n\r\n');
    for (const end = Date.now() + 5000; !got.includes('\r\n\r\n') && Date.now() < end; ) await sleep(10);
    if (!/^HTTP\/1\.\d 200/.test(got)) throw new Error(`engine proxy refused: ${got}`);
    sock.write(
      `POST /generate_204 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ${size}\r\nConnection: close\r\n\r\n`,
    );
    sock.write(Buffer.alloc(size, 'x'));
    await new Promise((resolve) => {
      const t = setTimeout(() => sock.destroy(), 5000);
      sock.once('close', () => {
        clearTimeout(t);
        resolve();
      });
    });
  }

  async stop() {
    // The desktop program first: it drops the VPN on its way out.
    for (const c of [this.ui, this.service, this.backend]) {
      if (c) await c.stop();
    }
    await new Promise((r) => (this.geo ? this.geo.close(r) : r()));
    rmSync(this.dir, { recursive: true, force: true });
  }
}

export async function startStack({ bin = binDir(), timeScale = '1' } = {}) {
  const stack = new Stack(bin, timeScale);
  try {
    return await stack.start();
  } catch (e) {
    await stack.stop();
    throw e;
  }
}
