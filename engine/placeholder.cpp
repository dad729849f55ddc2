// Part of the engine subsystem.
