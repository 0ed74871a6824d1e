#!/usr/bin/python3
"""Reads a Standard MIDI File with mido and prints, one a line, what the
tests compare: the file's type and resolution, the tempo, and every note on
as 'note_on FRAME CHANNEL KEY VELOCITY PITCH', with its display frame
(16 ticks a frame, frame 1 at tick 0), channel from 1, and the pitch in Hz
that its key and the channel's bend (48 semitones) sound."""
import sys

import mido

midi = mido.MidiFile(sys.argv[1])
print("type", midi.type, "ticks", midi.ticks_per_beat, "tracks", len(midi.tracks))
tick = 0
bend = [0] * 16
for message in midi.tracks[0]:
    tick += message.time
    if message.type == "set_tempo":
        print("tempo", message.tempo)
    elif message.type == "pitchwheel":
        bend[message.channel] = message.pitch
    elif message.type == "note_on" and message.velocity > 0:
        key = message.note + bend[message.channel] / 8192 * 48
        hz = 440 * 2 ** ((key - 69) / 12)
        print("note_on", tick // 16 + 1, message.channel + 1, message.note, message.velocity,
              f"{hz:.4f}")
