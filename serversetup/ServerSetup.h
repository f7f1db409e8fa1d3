#pragma once
// kavenor-server-setup: gives Kavenor a login of its own on the PostgreSQL server of this
// computer (the role kavenor, no superuser, and the database Kavenor it owns), writes that
// login into a desktop user's configuration file through the program's own store, and on
// request opens the server to the office network over TLS only, or closes it again. A run is
// all or nothing, and runs on one server go one at a time.

// Exit status: 0 done, 1 failed (the reason on standard error), 2 a command line that cannot
// be followed.
int RunServerSetup(int argc, char** argv);
