# The commands people type. Each one installs what it needs on a fresh Debian 12.
.PHONY: all deps native windows release arm64 test package run bench fuzz clean

all: native windows

deps:
	@tools/install-deps

native: deps
	cmake --preset native
	cmake --build --preset native

windows: deps
	cmake --preset windows
	cmake --build --preset windows

# The programs as shipped: optimised, without the sanitizers of the native test tree.
release: deps
	cmake --preset release
	cmake --build --preset release

# The programs for arm64, cross-compiled against Debian's arm64 libraries; tests under qemu-user.
arm64:
	@tools/install-deps --arm64
	cmake --preset arm64
	cmake --build --preset arm64

test: native windows package
	@tools/install-deps python3 chromium librsvg2-bin python3-selenium chromium-driver nginx openssl curl systemd \
		prometheus python3-yaml
	@command -v npm >/dev/null || tools/install-deps npm
	ctest --preset native
	ctest --preset arm64
	tools/with-xvfb ctest --preset windows
	@tools/install-deps xdotool init-system-helpers procps strace
	tools/with-xvfb tests/packaging/run

# The container image is made with mmdebstrap and tried with podman (tests/packaging/run).
package: windows release arm64
	@tools/install-deps nsis dpkg-dev lintian python3 git mmdebstrap gpg mount podman runc iptables \
		containernetworking-plugins
	tools/make-package

# The server's peer compiles node-canvas against Debian's cairo and pango, with Node's own headers
# (an image whose Node bundles npm and its headers needs neither Debian package).
bench: deps windows
	@tools/install-deps libbenchmark-dev valgrind python3 librsvg2-bin libcairo2-dev libcli11-dev \
		wrk nginx nodejs libpango1.0-dev libjpeg-dev libgif-dev strace
	@command -v npm >/dev/null || tools/install-deps npm
	@test -f /usr/include/node/node_api.h || tools/install-deps libnode-dev
	bench/run; run=$$?; bench/chart_run; chart=$$?; bench/server_run && exit $$((run | chart))

fuzz: deps
	fuzz/run

run: windows
	@tools/install-deps imagemagick xdotool
	tools/run-pollvane

clean:
	-WINEPREFIX=$(CURDIR)/build/wineprefix wineserver -k 2>/dev/null
	rm -rf build
