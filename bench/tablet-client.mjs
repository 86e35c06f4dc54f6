// Requests as a tablet on the network makes them, for the benchmark scripts.
import http from 'node:http';

// A tablet with its own kept-alive connection to the server on loopback; its
// Host names it, so the server treats it as a device on the network.
export function tabletOf(port, name, key) {
  return { port, host: `${name}:${port}`, key, agent: new http.Agent({ keepAlive: true, maxSockets: 1 }) };
}

// One request on the tablet's connection: the status, the body and the time taken.
export function ask(tablet, method, path, body) {
  return new Promise((done) => {
    const t0 = performance.now();
    const req = http.request({
      host: '127.0.0.1', port: tablet.port, method, path, agent: tablet.agent,
      headers: { Host: tablet.host, 'X-ORV-Key': tablet.key || '', 'Content-Type': 'application/json' },
    }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => done({ status: res.statusCode, text, ms: performance.now() - t0 }));
    });
    req.on('error', (e) => done({ status: 0, text: e.message, ms: performance.now() - t0 }));
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}
