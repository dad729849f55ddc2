// Part of the track subsystem.
