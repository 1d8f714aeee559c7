# The two commands: `make run` and `make test`. Also `make bench`.
JOBS := $(shell nproc)
GEN := -G Ninja

.PHONY: deps run test bench fuzz release clean screenshots

deps:
	@scripts/install-deps

release: deps
	cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release -DMURMURCASE_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: release
	./build/release/src/VORNMurmurcase/murmurcase $(ARGS)

test: deps
	cmake -S . -B build/test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DMURMURCASE_SANITIZE=ON
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest -j $(JOBS) --output-on-failure --timeout 300

bench: deps
	cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DMURMURCASE_TESTS=OFF -DMURMURCASE_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	scripts/run-bench build/bench

# Every fuzz target (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) for FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURMURCASE_TESTS=OFF \
		-DMURMURCASE_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target fuzz_targets
	scripts/run-fuzz build/fuzz $(FUZZ_SECONDS)

# The main screen and the bookmarks screen of the phone and the tablet in both skins, both orientations, plain and advanced, as PNG files
# in build/screenshots.
screenshots: deps
	cmake -S . -B build/test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DMURMURCASE_SANITIZE=ON
	cmake --build build/test -j $(JOBS) --target test_design test_ipad test_bookmarks
	mkdir -p build/screenshots
	MURMURCASE_SCREENSHOTS=$(CURDIR)/build/screenshots ./build/test/tests/app/design/test_design \
		--gtest_filter='*MainScreenRendersInEverySkinOrientationAndMode*'
	MURMURCASE_SCREENSHOTS=$(CURDIR)/build/screenshots ./build/test/tests/app/ipad/test_ipad \
		--gtest_filter='*TabletScreenRendersInEverySkinOrientationAndMode*'
	MURMURCASE_SCREENSHOTS=$(CURDIR)/build/screenshots ./build/test/tests/app/bookmarks/test_bookmarks \
		--gtest_filter='*BookmarkPlayback.ScreenRendersInEverySkinOrientationAndMode*'
	@ls build/screenshots

clean:
	rm -rf build
