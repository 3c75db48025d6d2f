// What the page's test and its benchmark drive: the page_server harness
// (tests/interface/page_server.cpp), one request line in and one answer line out, and Debian's
// Chromium, headless.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

import { chromium } from 'playwright-core';

// The harness process serving UI_DIR from a data folder it seeds in WORK, asking VERSION_URL for
// updates.
export class Harness {
  constructor(serverExe, work, uiDir, versionUrl) {
    this.proc = spawn(serverExe, [work, uiDir, versionUrl], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.lines = [];
    this.waiting = [];
    this.exited = new Promise((done) => this.proc.on('exit', done));
    createInterface({ input: this.proc.stdout }).on('line', (line) => {
      const next = this.waiting.shift();
      if (next) next(line);
      else this.lines.push(line);
    });
  }

  line() {
    if (this.lines.length) return Promise.resolve(this.lines.shift());
    return Promise.race([
      new Promise((done) => this.waiting.push(done)),
      this.exited.then((code) => {
        throw new Error(`page_server ended with status ${code}`);
      }),
    ]);
  }

  async ask(request) {
    this.proc.stdin.write(request + '\n');
    return JSON.parse(await this.line());
  }

  async quit() {
    this.proc.stdin.end('quit\n');
    return this.exited;
  }
}

// Debian's Chromium (or LUMIVANE_CHROMIUM), headless, with nothing of its own on the network.
export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.LUMIVANE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}
