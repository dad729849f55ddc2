// Part of the wave subsystem.
