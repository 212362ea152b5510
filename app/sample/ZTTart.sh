#!/bin/sh
# The pre-part and post-part tool's place holder: the installer only runs it on old systems.
exit 0
