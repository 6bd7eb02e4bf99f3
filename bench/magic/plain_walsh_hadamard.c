/* The plain baseline of bench_kernel.py: M_2 of a state read from a file, one
 * textbook radix-2 Walsh-Hadamard transform of 2^n complex values per X-part,
 * no blocking and no halving. Prints M_2 and the processor time. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void walsh_hadamard(double *re, double *im, size_t size) {
  for (size_t span = 1; span < size; span *= 2)
    for (size_t block = 0; block < size; block += 2 * span)
      for (size_t x = block; x < block + span; ++x) {
        double u = re[x], v = re[x + span];
        re[x] = u + v;
        re[x + span] = u - v;
        u = im[x];
        v = im[x + span];
        im[x] = u + v;
        im[x + span] = u - v;
      }
}

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  const int n = atoi(argv[1]);
  const size_t size = (size_t)1 << n;
  double *psi = malloc(2 * size * sizeof(double)), *re = malloc(size * sizeof(double)),
         *im = malloc(size * sizeof(double));
  FILE *file = fopen(argv[2], "rb");
  if (!file || fread(psi, sizeof(double), 2 * size, file) != 2 * size) return 3;
  fclose(file);
  const clock_t start = clock();
  double total = 0.0;
  for (size_t a = 0; a < size; ++a) {
    for (size_t u = 0; u < size; ++u) {
      const double ur = psi[2 * u], ui = psi[2 * u + 1], vr = psi[2 * (u ^ a)], vi = psi[2 * (u ^ a) + 1];
      re[u] = ur * vr + ui * vi; /* conj(psi(u)) psi(u ^ a) */
      im[u] = ur * vi - ui * vr;
    }
    walsh_hadamard(re, im, size);
    for (size_t z = 0; z < size; ++z) {
      const double e = re[z] * re[z] + im[z] * im[z];
      total += e * e;
    }
  }
  const double seconds = (double)(clock() - start) / CLOCKS_PER_SEC;
  printf("%.12f %.6f\n", -log(total / (double)size), seconds);
  return 0;
}
