// The phone's side of code pairing, played by an SRP-6a implementation that is not ours
// (fast-srp-hap), for the integration test of the host's server. One JSON object per line on
// standard input, one answer per line on standard output; binary values are base64:
//   {"op":"start","username":I[,"a":a]}              -> {"A":A}
//   {"op":"respond","password":P,"salt":s,"B":B}     -> {"M1":M1,"K":K}
//   {"op":"confirm","M2":M2}                          -> {"ok":true} or {"ok":false}
// Any failure is answered {"error":text}. The exchange state lives from "start" to the next one.
"use strict";

const crypto = require("crypto");
const readline = require("readline");
const { SRP, SrpClient } = require("fast-srp-hap");

// The 3072-bit group with SHA-256. The library hashes g unpadded in M1; the host hashes PAD(g),
// so g becomes 5 whose trimmed bytes are the 384-byte padded form. It stays 5 for arithmetic.
const base = SRP.params[3072];
const length = base.N_length_bits / 8;
const paddedG = Buffer.alloc(length);
paddedG[length - 1] = 5;
const g = base.g.clone();
g.toBuffer = function (trimOrSize) {
  return trimOrSize === true ? Buffer.from(paddedG) : base.g.toBuffer.call(this, trimOrSize);
};
const params = { ...base, g };

let exchange = null;

function handle(request) {
  switch (request.op) {
    case "start": {
      const a = request.a ? Buffer.from(request.a, "base64") : crypto.randomBytes(32);
      const username = Buffer.from(request.username, "utf8");
      // A depends only on a: the phone sends it before it knows the salt or the code.
      const A = new SrpClient(params, Buffer.alloc(32), username, Buffer.alloc(0), a).computeA();
      exchange = { a, username, A };
      return { A: A.toString("base64") };
    }
    case "respond": {
      const client = new SrpClient(params, Buffer.from(request.salt, "base64"), exchange.username,
                                   Buffer.from(request.password, "utf8"), exchange.a);
      if (!client.computeA().equals(exchange.A)) throw new Error("A changed between steps");
      client.setB(Buffer.from(request.B, "base64"));
      exchange.client = client;
      return { M1: client.computeM1().toString("base64"),
               K: client.computeK().toString("base64") };
    }
    case "confirm": {
      try {
        exchange.client.checkM2(Buffer.from(request.M2, "base64"));
        return { ok: true };
      } catch (error) {
        return { ok: false };
      }
    }
    default:
      throw new Error("unknown op " + request.op);
  }
}

const lines = readline.createInterface({ input: process.stdin, terminal: false });
lines.on("line", (line) => {
  let answer;
  try {
    answer = handle(JSON.parse(line));
  } catch (error) {
    answer = { error: String(error && error.message ? error.message : error) };
  }
  process.stdout.write(JSON.stringify(answer) + "\n");
});
