# Base library tests: the fixture modules they bind and the child program that binds one.
set(TEST_AREA_DEPS_base mod_good mod_nullcreate mod_nodestroy modchild)
