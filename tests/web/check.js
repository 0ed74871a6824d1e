// The tests' verdicts: each check prints one line, ok or FAIL, and the run
// ends with the count of failures as its status.
"use strict";

let failures = 0;

function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) {
    failures += 1;
  }
  return ok;
}

// Prints the summary and exits: status 1 if any check failed.
function finish() {
  console.log(failures ? `${failures} failed` : "all passed");
  process.exit(failures ? 1 : 0);
}

module.exports = {check, finish};
