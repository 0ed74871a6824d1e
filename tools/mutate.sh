#!/usr/bin/env bash
# Mutation pass: plants one small fault at a time in the toy, the shell, the
# kit, the touch-script writer and the GPU present (the kind a careless edit
# makes), rebuilds, runs the tests and lists the faults that no test noticed.
#
#   tools/mutate.sh            every mutant in the table below
#   tools/mutate.sh 3 17       only these mutants
#   tools/mutate.sh --list     the table, nothing built
#   tools/mutate.sh --check    only checks that every mutant's text is found once
#
# The tests are the GoogleTest binaries in CTest's list of the build
# (ctest --show-only=json-v1), in its order, but for the end-to-end ones
# (*_e2e_tests), which only run the whole program on what the others cover;
# MUTATE_TESTS="script_tests live_parts_tests" runs only those binaries. Each
# binary runs as one process, but those whose tests each need a process of
# their own (PER_TEST below), and the slowest (LAST) run last: a mutant stops
# at the first binary that fails. Each process gets MUTATE_TIMEOUT seconds
# (default 120); a mutant that hangs a test counts as caught. The build is a
# release build of its own in build/mutate (MUTATE_BUILD_DIR); every source
# file is restored after its mutant, also when the pass is interrupted. Exit
# status 1 if a mutant not marked equivalent survives.
#
# Long: the window and live-recording binaries take minutes, and a mutant
# that survives runs them all. Not part of CI.
set -euo pipefail
shopt -u patsub_replacement 2>/dev/null || true

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(realpath -m "${MUTATE_BUILD_DIR:-$ROOT/build/mutate}")"
TIMEOUT="${MUTATE_TIMEOUT:-120}"
cd "$ROOT"

# --- The table ----------------------------------------------------------------
# m FILE ORIGINAL MUTATED NOTE: ORIGINAL must occur exactly once in FILE.
# A NOTE starting with "equivalent:" names an edit that cannot change what the
# program does; it is expected to survive.
FILES=() ORIGS=() MUTS=() NOTES=()
m() {
    FILES+=("$1")
    ORIGS+=("$2")
    MUTS+=("$3")
    NOTES+=("$4")
}

R=renderer.cpp
m $R 'buildingScale * o->size;' 'buildingScale * p->size;' \
    'collision radius from the projectile'\''s own size twice'
m $R 'if (position.x < 0.0f) {' 'if (position.x <= 0.0f) {' 'left edge: <= for <'
m $R 'if (position.x > kFieldWidth) {' 'if (position.x >= kFieldWidth) {' 'right edge: >= for >'
m $R 'if (position.y > kFieldHeight) {' 'if (position.y >= kFieldHeight) {' 'top edge: >= for >'
m $R 'if (position.y < 0.0f) {' 'if (position.y <= 0.0f) {' 'bottom edge: <= for <'
m $R 'position.x = kFieldWidth - (position.x - kFieldWidth);' \
    'position.x = kFieldWidth - (position.x - kFieldHeight);' 'right reflection: wrong operand'
m $R $'position.y = kFieldHeight - (position.y - kFieldHeight);\n        bounced = 1;' \
    'position.y = kFieldHeight - (position.y - kFieldHeight);' 'top bounce not reported'
m $R '(3 * maxCollisions) / 5' 'maxCollisions / 5 * 3' 'flames threshold rounded early'
m $R 'const float flames = 1.5f * buildingScale;' 'const float flames = 2.5f * buildingScale;' \
    'flames drawn too large'
m $R $'    orientation.x += spin;\n    const float flames' '    const float flames' \
    'flames do not double the spin'
m $R $'    if (!p) {\n        return;' \
    $'    if (!p) {\n        g_pendingPlucks.fetch_add(1, std::memory_order_relaxed);\n        return;' \
    'pluck requested when the table is full and nothing launches'
m $R 'p->velocity = (target - p->position) * 0.05f;' 'p->velocity = (target - p->position) * 0.5f;' \
    'launch speed off by ten'
m $R 'p->size = static_cast<float>(10 * p->textureIndex + 25);' \
    'p->size = static_cast<float>(10 * p->textureIndex + 35);' 'building size off by ten'
m $R 'g_touches[2]->textureIndex = rand() % 4;' 'g_touches[2]->textureIndex = rand() % 3;' \
    'building finger draws from three kinds instead of four'
m $R $'        if (g_touches[i]->touch == t) {\n            return;\n        }\n' '' \
    'a repeated began takes a second marker'
m $R '            if (k == 2) {' '            if (k >= 1) {' 'an aiming finger launches too'
m $R $'    }\n    --g_numActiveTouches;' '    }' 'lifting a finger keeps the count'
m $R '* (hi - lo) + lo;' '* (lo - lo) + lo;' 'rand2f collapsed to its lower bound'
m $R $'    glEnableClientState(GL_VERTEX_ARRAY);\n\n    updateProjectiles();' \
    $'\n    updateProjectiles();' \
    'equivalent: the aim line and every sprite layer enable the vertex array themselves'
m $R 'if (p->collisionCount >= maxCollisions) {' 'if (p->collisionCount > maxCollisions) {' \
    'retires one bounce late'
m $R $'                p->collisionCount = 0;\n                p->active = false;' \
    '                p->active = false;' 'a retired slot keeps its count'
m $R $'        if (p->updatePosition()) {\n            playCollisionSound();' \
    '        if (p->updatePosition()) {' 'an edge bounce makes no sound'
m $R 'if (!o->active || o == p) {' 'if (o == p) {' 'free slots take part in collisions'
m $R 'if (!(r > d)) {' 'if (!(r >= d)) {' 'circles that just touch collide'
m $R 'const float b = o->velocity * -n;' 'const float b = o->velocity * n;' \
    'exchange: wrong sign of the partner'\''s share'
m $R 'o->position = p->position + n * (r + 1.0f);' 'o->position = p->position + n * (r + 10.0f);' \
    'separation off by ten'
m $R 'if (n < 2) {' 'if (n < 3) {' 'the aim line needs three fingers'
m $R 'pitchSnap::apply(3.0f * (a - b).magnitude())' 'pitchSnap::apply(30.0f * (a - b).magnitude())' \
    'pitch off by ten'
m $R 'constexpr double kHighestPitch = 20000.0;' 'constexpr double kHighestPitch = 2000.0;' \
    'highest pitch off by ten'
m $R 'g_pendingStrikes.exchange(0, std::memory_order_relaxed)' \
    'g_pendingStrikes.load(std::memory_order_relaxed)' 'strikes never drained'

C=Classes/CaromboxViewController.cpp
m $C 'if (frameInterval < 1) {' 'if (frameInterval < animationFrameInterval_) {' \
    'frame interval refuses to go back to 1 after 2'
m $C $'    animationFrameInterval_ = frameInterval;\n    if (animating_) {\n        stopAnimation();\n        startAnimation();\n    }' \
    '    animationFrameInterval_ = frameInterval;' 'a new interval waits for the next start'
m $C $'    onScreen_ = false;\n    updateAnimation();\n    UIViewController::viewWillDisappear' \
    $'    updateAnimation();\n    UIViewController::viewWillDisappear' 'the loop runs on under the settings'
m $C $'void CaromboxViewController::startAnimation() {\n    if (animating_) {\n        return;\n    }' \
    'void CaromboxViewController::startAnimation() {' 'a second start adds a second link'
m Classes/CaromboxAppDelegate.cpp \
    $'applicationWillResignActive(UIApplication*) {\n    viewController()->updateAnimation();' \
    'applicationWillResignActive(UIApplication*) {' 'resigning leaves the loop running'
m Classes/FlipViewController.cpp '58.0f * v + 2.0f' '58.0f * v + 20.0f' 'budget slider off by ten'
m Classes/FlipViewController.cpp 'double(2.0f * v) + 0.1' 'double(2.0f * v) + 1.0' \
    'size slider off by ten'
m Classes/EAGLView.cpp $'layoutSubviews() {\n    deleteFramebuffer();' 'layoutSubviews() {' \
    'a layout keeps the old framebuffer'

K=platform/kit
m $K/MoTouch.cpp $'        list.erase(it);\n' '' 'the kit'\''s track list never shrinks'
m $K/MoTouch.cpp 'view->setMultipleTouchEnabled(true);' 'view->setMultipleTouchEnabled(false);' \
    'multiple touch left off'
m $K/MoGfx.cpp 'glRotatef(-90.0f * rotation' 'glRotatef(90.0f * rotation' 'field turned the wrong way'
m $K/MoGfx.cpp '(pixels[c] * a + 127) / 255' '(pixels[c] * a) / 255' \
    'premultiplied colour truncated, not rounded'
m $K/MoAudio.cpp 'frameSize > platform::kMaxAudioFrames' 'frameSize >= platform::kMaxAudioFrames' \
    'largest buffer refused'
m $K/Vector3D.h 'if (m > 0.0f) {' 'if (m >= 0.0f) {' 'normalising a zero vector divides by zero'
m $K/Vector3D.h 'x * x + y * y + z * z' 'x * x + y * y' \
    'equivalent: every position and velocity of the toy has z = 0'

# The touch-script writer that the session log, the chaos generator and
# scripts written back share.
T=platform/backend/common/TouchScript.cpp
F=platform/backend/common/FloatText.cpp
m $T 'std::size_t(end_ - at_) >= s.size()' 'std::size_t(end_ - at_) > s.size()' \
    'a line that fills its buffer exactly is refused'
m $F 'std::to_chars(first, last, value, std::chars_format::fixed, 2)' \
  'std::to_chars(first, last, value, std::chars_format::fixed, 3)' \
    'hundredths written as thousandths'
m $T 'event.frame, event.kind == ScriptEvent::Kind::Activate' \
    'event.frame, event.kind == ScriptEvent::Kind::Resign' 'a written script swaps resign and activate'
m $T $'            buffer.resize(std::max(buffer.size(), kScriptLineBytes + touch.finger.size()));\n' \
    '' 'a long finger name is written as an empty line'
m $T $'    if (script.seed) {\n        text += seedLine(buffer, *script.seed);\n    }\n' '' \
    'a written script loses its seed'

# The present that hands the toy's picture to the compositor on the GPU.
G=platform/gl/EAGLContext.cpp
m $G '            if (impl_->sharesTextures()) {' '            if (false) {' \
    'presents go through the CPU where the contexts share textures'
m $G $'        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, s.width, 0, s.width - 1, 0, 1, s.height);\n' '' \
    'the last column is not repeated beyond the picture'
m $G $'        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, s.height, 0, s.height - 1, s.width, 1);\n' '' \
    'the last row is not repeated beyond the picture'

# --- The pass -----------------------------------------------------------------
count=${#FILES[@]}
if [[ "${1:-}" == --list ]]; then
    for ((i = 0; i < count; i++)); do
        printf '%2d  %-38s %s\n' $((i + 1)) "${FILES[i]}" "${NOTES[i]}"
    done
    exit 0
fi
checkOnly=""
if [[ "${1:-}" == --check ]]; then
    checkOnly=1
    shift
fi
selected=("$@")
if [[ ${#selected[@]} -eq 0 ]]; then
    selected=($(seq 1 "$count"))
fi
for id in "${selected[@]}"; do
    if ! [[ "$id" =~ ^[0-9]+$ ]] || ((id < 1 || id > count)); then
        echo "mutate: no mutant $id (1 to $count; --list shows them)" >&2
        exit 2
    fi
done

active=""
backup="$BUILD/mutate-original"
restore() {
    if [[ -n "$active" ]]; then
        cp "$backup" "$active"  # a fresh time, so the next build sees the change
        active=""
    fi
}
trap restore EXIT
trap 'restore; exit 130' INT TERM

# Fails loudly unless the text of mutant $1 (1-based) occurs exactly once;
# leaves the file's content in $content.
content=""
findOnce() {
    local i=$(($1 - 1))
    local file="${FILES[i]}" orig="${ORIGS[i]}"
    content="$(cat "$file"; printf x)"
    content="${content%x}"
    local without="${content//"$orig"/}"
    local n=$(((${#content} - ${#without}) / ${#orig}))
    if [[ $n -ne 1 ]]; then
        echo "mutate: mutant $1: the original text occurs $n times in $file, not once:" >&2
        printf '%s\n' "$orig" >&2
        exit 2
    fi
}

# Applies mutant $1.
apply() {
    local i=$(($1 - 1))
    findOnce "$1"
    cp -p "${FILES[i]}" "$backup"
    active="${FILES[i]}"
    printf '%s' "${content/"${ORIGS[i]}"/"${MUTS[i]}"}" >"${FILES[i]}"
}

for id in "${selected[@]}"; do
    findOnce "$id"
done
if [[ -n "$checkOnly" ]]; then
    echo "mutate: the text of every mutant occurs exactly once"
    exit 0
fi

# Binaries whose tests each need a process of their own (they start the
# application), and the window tests, the slowest, run last.
PER_TEST=(shell_tests)
LAST=(window_tests)

if [[ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]] && command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
mkdir -p "$BUILD"
log="$BUILD/mutate.log"
results="$BUILD/mutate-results.txt"
out="$BUILD/mutate-out"
: >"$log"
: >"$results"
if [[ ! -f "$BUILD/build.ninja" ]]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCAROMBOX_BENCH=OFF >>"$log" 2>&1
fi

# The whole build once, so that CTest's list holds every test binary's tests
# (they are listed from the built binaries); then only the test binaries
# (and what they start, their dependencies) are built again for each mutant.
echo "mutate: building the unchanged sources in $BUILD"
if ! cmake --build "$BUILD" -j2 >>"$log" 2>&1; then
    echo "mutate: the unchanged sources do not build; see $log" >&2
    exit 2
fi
targets=($(ctest --test-dir "$BUILD" --show-only=json-v1 | jq -r --arg dir "$BUILD/tests/" '
    [.tests[].command[0] // empty | select(startswith($dir)) | ltrimstr($dir)
     | select(endswith("_tests") and (contains("e2e") | not))]
    | reduce .[] as $t ([]; if index($t) then . else . + [$t] end) | .[]'))
if [[ -n "${MUTATE_TESTS:-}" ]]; then
    wanted=" $MUTATE_TESTS "
    for t in $MUTATE_TESTS; do
        if [[ " ${targets[*]} " != *" $t "* ]]; then
            echo "mutate: no test binary $t in CTest's list (${targets[*]})" >&2
            exit 2
        fi
    done
    chosen=()
    for t in "${targets[@]}"; do
        [[ "$wanted" == *" $t "* ]] && chosen+=("$t")
    done
    targets=("${chosen[@]}")
fi
if [[ ${#targets[@]} -eq 0 ]]; then
    echo "mutate: CTest lists no test binary in $BUILD" >&2
    exit 2
fi
single=() perTest=() last=()
for t in "${targets[@]}"; do
    if [[ " ${PER_TEST[*]} " == *" $t "* ]]; then
        perTest+=("$t")
    elif [[ " ${LAST[*]} " == *" $t "* ]]; then
        last+=("$t")
    else
        single+=("$t")
    fi
done

build() { cmake --build "$BUILD" -j2 --target "${targets[@]}" >>"$log" 2>&1; }

# One test binary, or with a filter one test of it; its output kept in $out.
runOne() {
    local bin="$1" filter="${2:-*}" name="$1${2:+-$2}"
    timeout "$TIMEOUT" "$BUILD/tests/$bin" --gtest_brief=1 --gtest_filter="$filter" \
        >"$out/${name//\//_}.txt" 2>&1
}
export -f runOne
export BUILD TIMEOUT out

runTests() {
    rm -rf "$out"
    mkdir -p "$out"
    local t
    for t in "${single[@]}"; do
        runOne "$t" || return 1
    done
    for t in "${perTest[@]}"; do
        # Two at a time; xargs stops at the first that fails (status 255).
        "$BUILD/tests/$t" --gtest_list_tests |
            awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' |
            xargs -P2 -I{} bash -c 'runOne '"$t"' "$1" || exit 255' _ {} >/dev/null 2>&1 ||
            return 1
    done
    for t in "${last[@]}"; do
        runOne "$t" || return 1
    done
}

# The tests that failed (or were killed by the timeout), a few of them.
failures() {
    grep -h -oE '^\[  FAILED  \] [^ ,]+' "$out"/*.txt 2>/dev/null | sed 's/.*\] //' | sort -u |
        head -n 3 | paste -sd' ' || true
}

echo "mutate: baseline (unchanged sources); tests: ${single[*]} ${perTest[*]} (a process" \
    "per test) ${last[*]}"
if ! build; then
    echo "mutate: the unchanged sources do not build; see $log" >&2
    exit 2
fi
if ! runTests; then
    by=$(failures)
    echo "mutate: the unchanged sources fail the fast tests (${by:-a crash or the timeout});" \
        "their output is in $out" >&2
    exit 2
fi

killed=0 survived=0 equivalent=0 broken=0
survivors=()
for id in "${selected[@]}"; do
    i=$((id - 1))
    note="${NOTES[i]}"
    apply "$id"
    start=$SECONDS
    if ! build; then
        verdict="NO-BUILD"
        broken=$((broken + 1))
    elif runTests; then
        if [[ "$note" == equivalent:* ]]; then
            verdict="EQUIVALENT"
            equivalent=$((equivalent + 1))
        else
            verdict="SURVIVED"
            survived=$((survived + 1))
        fi
        survivors+=("$(printf '%2d %s: %s' "$id" "${FILES[i]}" "$note")")
    else
        by=$(failures)
        verdict="KILLED"
        killed=$((killed + 1))
    fi
    restore
    line=$(printf '%2d %-10s %-34s %s (%ds)' "$id" "$verdict" "${FILES[i]}" "$note" \
        $((SECONDS - start)))
    echo "$line"
    if [[ "$verdict" == KILLED ]]; then
        line="$line <- ${by:-a crash or the timeout}"
    fi
    echo "$line" >>"$results"
done
build || true

echo
echo "mutate: ${#selected[@]} mutants: $killed killed, $survived survived," \
    "$equivalent equivalent (survive by design), $broken did not build"
for s in "${survivors[@]}"; do
    echo "  survivor $s"
done
echo "mutate: details in $results"
[[ $survived -eq 0 && $broken -eq 0 ]]
