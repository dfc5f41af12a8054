# cpack -G DEB, in a build folder: a Debian package made from the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME apple)
set(CPACK_PACKAGE_VENDOR "the apple authors")
set(CPACK_PACKAGE_CONTACT "the apple authors <apple@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Each package's synopsis is the first line of its description: CPack would
# put one summary, CPACK_PACKAGE_DESCRIPTION_SUMMARY, above both.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "reader-writer lock keeping a pair of integers whole
A small program that shows what a reader-writer lock is for. One thread
swaps a pair of integers, 12 and 90, under the write hold; another sums
them under the read hold and prints 102, however the threads are
scheduled, because the reader never sees the pair half exchanged.
.
The package also holds racetally, which counts the sums a reader sees
with the holds and without them, and writerwait, which measures how long
a writer waits for the write hold while readers keep the lock busy.")
# Two packages, as Debian splits a library: apple, the programs and the
# preload library they load, and libapple-dev, what a user's own build takes
# (the kinds' headers, their library, the CMake and pkg-config files), which
# needs the libraries the kinds were built with and the same apple beside it.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified dev)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME apple)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libapple-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
get_property(apple_dev_depends GLOBAL PROPERTY apple_dev_depends)
list(PREPEND apple_dev_depends "apple (= ${PROJECT_VERSION})")
list(JOIN apple_dev_depends ", " CPACK_DEBIAN_DEV_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_DEV_DESCRIPTION "lock kinds of apple for a program of your own, as C++20 headers
The reader-writer locks, sequence lock, one-word pair and read-copy-update
record that apple's companion programs measure, as C++20 headers and a
small static library: find_package(apple CONFIG) gives the CMake target
apple::locks, and pkg-config the module apple-locks.
.
The package also names the path of the preload library of the apple
package, which serves a program's own reader-writer locks under another
kind.")
include(CPack)
